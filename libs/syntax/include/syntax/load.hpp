// `syntax::load`: the grammar set the engine looks fence labels up in — the
// default grammars (described only), the own TOML and TypeScript grammars,
// then the installed ones — and the process-wide current set.
//
// A `Grammars` is immutable once built; `build` never fails (a grammar that
// does not compile is left out silently). `current()` builds the first set
// on first use; `set_installed` replaces it whole under a writer lock, and a
// reference taken earlier keeps the old set alive. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/grammar.hpp"

namespace syntax::load {

// (id as recorded, whole `.sublime-syntax` text)
using Installed = std::vector<std::pair<std::string, std::string>>;

class Grammars {
 public:
  Grammars(grammar::Set set, std::map<std::string, std::string> aliases, std::uint64_t generation)
      : set_(std::move(set)), aliases_(std::move(aliases)), generation_(generation) {}

  // The grammar a fence label or language name names, or null. Later
  // grammars win over earlier ones.
  const grammar::Grammar* find(std::string_view label) const;

  const grammar::Set& set() const { return set_; }
  const std::map<std::string, std::string>& aliases() const { return aliases_; }
  std::uint64_t generation() const { return generation_; }

 private:
  grammar::Set set_;
  std::map<std::string, std::string> aliases_;  // lower-cased installed id -> declared name
  std::uint64_t generation_;
};

Grammars build(const Installed& installed, std::uint64_t generation);
std::shared_ptr<const Grammars> current();
void set_installed(const Installed& installed);

}  // namespace syntax::load
