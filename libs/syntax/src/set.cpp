/*
 * Joins separately compiled grammars into one set. `Set::link` moves their pattern ids into one
 * shared numbering, resolves references between grammars by scope, and then flattens each compiled
 * grammar. It does its work only once, so all grammars have to be added before it.
 */
#include <fmt/format.h>

#include "flatten.hpp"
#include "regex.hpp"
#include "syntax/grammar.hpp"

namespace syntax::grammar {

namespace {

// Where a reference to a grammar that is not in the set leads: nothing
// matches there, so the text after it stays plain.
const Context& empty_context() {
  static const Context empty = [] {
    Context c;
    c.name = "#missing";
    return c;
  }();
  return empty;
}

}  // namespace

const Context* Grammar::context(std::string_view name) const {
  for (const auto& c : contexts) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Grammar Grammar::described(std::string name, std::vector<std::string> extensions, std::string scope, bool hidden) {
  Grammar g;
  g.name = std::move(name);
  g.file_extensions = std::move(extensions);
  g.scope = std::move(scope);
  g.hidden = hidden;
  return g;
}

std::expected<void, std::string> Set::link(bool strict) {
  auto by_scope = [this](std::string_view scope) -> const Grammar* {
    // Backwards, so the grammar added last wins when two share a scope.
    for (auto it = grammars_.rbegin(); it != grammars_.rend(); ++it) {
      if (it->compiled() && it->scope == scope) return &*it;
    }
    return nullptr;
  };
  // A second run would shift the pattern ids again.
  if (linked_) return {};
  linked_ = true;
  for (auto& g : grammars_) {
    if (!g.compiled()) continue;
    const int base = static_cast<int>(regexes_.size());
    for (const auto& r : g.regexes) regexes_.push_back(r.get());
    for (auto& c : g.contexts) {
      for (auto& rule : c.rules) {
        // With 10 patterns already in the set, a grammar's id 3 becomes 13; negative ids stand for
        // no pattern and stay.
        if (rule.regex >= 0) rule.regex += base;
        if (rule.escape >= 0) rule.escape += base;
        auto link_ref = [&](Ref& ref) {
          // A reference without a scope keeps the target it has.
          if (ref.grammar_scope.empty()) return;
          const Grammar* other = by_scope(ref.grammar_scope);
          const Context* target = other ? other->context(ref.context) : nullptr;
          ref.target = target ? target : &empty_context();
        };
        if (rule.is_include) link_ref(rule.include);
        for (auto& ref : rule.push) link_ref(ref);
      }
    }
  }
  // A separate pass, since expanding includes follows references into grammars that may come later
  // in the set.
  for (auto& g : grammars_) {
    if (!g.compiled()) continue;
    auto ok = flatten(g);
    // Without `strict` the error is dropped: `flatten` has already marked the context broken and
    // emptied its list.
    if (!ok && strict) return std::unexpected(ok.error());
  }
  return {};
}

}  // namespace syntax::grammar
