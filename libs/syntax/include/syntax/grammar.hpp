// `syntax::grammar`: the program's own reader of `.sublime-syntax` grammars
// (YAML on yaml-cpp, patterns on Oniguruma) and the linked set they are
// highlighted from.
//
// `compile` turns one grammar text into a `Grammar` or a message; it never
// throws and is bounded on hostile input: the text size, YAML depth and
// visited nodes (aliases counted each visit), variable expansion, and
// Oniguruma's parse depth are capped, and include cycles are refused when a
// set is linked. A `Set` is linked once and then immutable: any number of
// `parse::State`s may read it from any threads. Grammars known only by their
// names, extensions and scope (`Grammar::described`) take part in lookups
// but hold no patterns.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace syntax::grammar {

inline constexpr std::size_t kMaxTextBytes = 524288;
inline constexpr std::size_t kMaxYamlNodes = 100000;
inline constexpr std::size_t kMaxPatternBytes = 65536;    // after variables are filled in
inline constexpr std::size_t kMaxContextPatterns = 4096;  // after includes are expanded
inline constexpr std::string_view kDefaultName = "Untitled";

class Regex;  // one compiled Oniguruma pattern (src/regex.hpp)

struct Context;

// Where a `push`, `set`, `embed` or `include` leads, as written and as linked.
struct Ref {
  std::string grammar_scope;  // empty: this grammar
  std::string context;        // context name (`main` for a bare scope)
  const Context* target = nullptr;
};

using Scopes = std::vector<const std::string*>;

struct Capture {
  int group;
  Scopes scopes;
};

struct Rule {
  bool is_include = false;
  Ref include;
  // a match rule
  int regex = -1;  // index in the grammar's regexes, then in the set's once linked
  Scopes scopes;
  std::vector<Capture> captures;
  int pop = 0;
  bool set = false;  // `set`: the pushed contexts replace the top one
  std::vector<Ref> push;
  // `embed`: push `push[0]` until `escape` matches
  int escape = -1;
  Scopes embed_scopes;
  std::vector<Capture> escape_captures;
};

struct Context {
  std::string name;
  Scopes meta_scopes;
  Scopes meta_content_scopes;
  bool include_prototype = true;
  std::vector<Rule> rules;
  std::vector<const Rule*> flat;  // match rules, includes expanded, once linked
  bool broken = false;            // part of an include cycle or too large
};

struct Grammar {
  std::string name;
  std::vector<std::string> file_extensions;
  std::string scope;
  std::string first_line_match;
  bool hidden = false;

  // Empty for a described grammar.
  std::deque<std::string> scope_names;   // stable storage the rules point into
  std::deque<Context> contexts;          // stable: rules point at contexts
  std::vector<std::shared_ptr<Regex>> regexes;

  const Context* context(std::string_view name) const;
  bool compiled() const { return !contexts.empty(); }

  static Grammar described(std::string name, std::vector<std::string> extensions, std::string scope, bool hidden);
};

// Compiles one `.sublime-syntax` text (lines are matched with their newline).
std::expected<Grammar, std::string> compile(std::string_view text);

// Grammars linked into one set: references between contexts, also across
// grammars by scope, are resolved; an unknown grammar scope leads to an
// empty context. A grammar whose includes form a cycle or grow too large is
// dropped at `link`, unless `strict`, where it makes `link` fail.
class Set {
 public:
  Set() = default;
  Set(const Set&) = delete;
  Set& operator=(const Set&) = delete;
  Set(Set&&) = default;
  Set& operator=(Set&&) = default;

  void add(Grammar g) { grammars_.push_back(std::move(g)); }
  std::expected<void, std::string> link(bool strict = false);

  const std::deque<Grammar>& grammars() const { return grammars_; }
  const Regex& regex(int id) const { return *regexes_[static_cast<std::size_t>(id)]; }
  std::size_t regex_count() const { return regexes_.size(); }

 private:
  std::deque<Grammar> grammars_;
  std::vector<const Regex*> regexes_;
  bool linked_ = false;
};

}  // namespace syntax::grammar
