/*
 * Builds the set of known grammars and shares it as a read-only snapshot. `build` adds the
 * described entries first, then the embedded grammars, then the installed ones, and links last;
 * lookups walk backwards, so a later grammar hides an earlier one of the same name. Readers keep
 * their snapshot alive through the shared pointer while `set_installed` puts a new one in place.
 */
#include "syntax/load.hpp"

#include <mutex>
#include <shared_mutex>

#include "defaults.hpp"
#include "syntax/own.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace syntax::load {

namespace {

std::vector<std::string> split_extensions(std::string_view all) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < all.size()) {
    auto end = all.find(' ', i);
    if (end == std::string_view::npos) end = all.size();
    // Runs of spaces give no empty entries.
    if (end > i) out.emplace_back(all.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

std::shared_mutex current_lock;
std::shared_ptr<const Grammars> current_set;

}  // namespace

const grammar::Grammar* Grammars::find(std::string_view label) const {
  const std::string_view t = text::trim(label);
  const auto& all = set_.grammars();
  if (!aliases_.empty()) {
    // Aliases lead from an installed id to its grammar's name and are tried before extensions and
    // names; an alias hit never falls through to those.
    if (auto it = aliases_.find(text::to_lower(t)); it != aliases_.end()) {
      for (auto g = all.rbegin(); g != all.rend(); ++g) {
        if (g->name == it->second) return &*g;
      }
      return nullptr;
    }
  }
  for (auto g = all.rbegin(); g != all.rend(); ++g) {
    for (const auto& ext : g->file_extensions) {
      if (text::ascii_iequals(ext, t)) return &*g;
    }
  }
  for (auto g = all.rbegin(); g != all.rend(); ++g) {
    if (text::ascii_iequals(g->name, t)) return &*g;
  }
  return nullptr;
}

Grammars build(const Installed& installed, std::uint64_t generation) {
  grammar::Set set;
  for (const auto& e : defaults::entries()) {
    set.add(grammar::Grammar::described(std::string(e.name), split_extensions(e.extensions), std::string(e.scope),
                                        e.hidden));
  }
  for (auto text : {own::toml(), own::typescript()}) {
    if (auto g = grammar::compile(text)) set.add(std::move(*g));
  }
  std::map<std::string, std::string> aliases;
  for (const auto& [id, text] : installed) {
    auto g = grammar::compile(text);
    // Text that does not compile is skipped, so one bad grammar does not lose the rest.
    if (!g) continue;
    aliases[text::to_lower(id)] = g->name;
    set.add(std::move(*g));
  }
  (void)set.link();
  return Grammars(std::move(set), std::move(aliases), generation);
}

std::shared_ptr<const Grammars> current() {
  {
    std::shared_lock read(current_lock);
    if (current_set) return current_set;
  }
  std::unique_lock write(current_lock);
  // Tested again because another thread may have built the set between the two locks.
  if (!current_set) current_set = std::make_shared<const Grammars>(build({}, 0));
  return current_set;
}

void set_installed(const Installed& installed) {
  std::unique_lock write(current_lock);
  // The set that `current` builds has generation 0, so an installed one starts at 1 even when
  // nothing was built before.
  const std::uint64_t generation = current_set ? current_set->generation() + 1 : 1;
  current_set = std::make_shared<const Grammars>(build(installed, generation));
}

}  // namespace syntax::load
