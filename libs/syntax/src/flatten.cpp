/*
 * Turns nested includes into plain lists of rule pointers by depth-first expansion, remembering
 * each context's list or error for one run. `searched` joins the prototype's expansion and the
 * context's own; `flatten_alone` only tests that this works, while `flatten` stores the lists. The
 * pointers refer to rules held by the contexts, so those rules must stay in place afterwards.
 */
#include "flatten.hpp"

#include <unordered_map>

#include <fmt/format.h>

namespace syntax::grammar {

namespace {

class Flattener {
 public:
  // The context's own rules with includes expanded (no prototype).
  std::expected<const std::vector<const Rule*>*, std::string> own(const Context& c) {
    // One lookup settles every case: a busy entry means the walk came back to a context still
    // being expanded, a stored error is returned again, and a finished list is reused.
    auto [it, fresh] = memo_.try_emplace(&c);
    Entry& e = it->second;
    if (!fresh) {
      if (e.busy) return std::unexpected(fmt::format("context `{}` includes itself", c.name));
      if (!e.error.empty()) return std::unexpected(e.error);
      return &e.rules;
    }
    e.busy = true;
    std::vector<const Rule*> rules;
    for (const auto& rule : c.rules) {
      if (!rule.is_include) {
        rules.push_back(&rule);
      } else if (rule.include.target) {
        auto inner = own(*rule.include.target);
        if (!inner) return fail(c, inner.error());
        rules.insert(rules.end(), (*inner)->begin(), (*inner)->end());
      }
      // Tested after each rule, so includes that double the list at every level stop early instead
      // of growing exponentially.
      if (rules.size() > kMaxContextPatterns) {
        return fail(c, fmt::format("context `{}` holds more than {} patterns once its includes are expanded", c.name,
                                   kMaxContextPatterns));
      }
    }
    Entry& done = memo_[&c];
    done.busy = false;
    done.rules = std::move(rules);
    return &done.rules;
  }

  // What a context is searched with: the prototype's rules, then its own.
  std::expected<std::vector<const Rule*>, std::string> searched(const Grammar& g, const Context& c) {
    std::vector<const Rule*> out;
    const Context* proto = g.context("prototype");
    // The prototype is not put in front of itself, and a context can opt out of it.
    if (proto && c.include_prototype && proto != &c) {
      auto p = own(*proto);
      if (!p) return std::unexpected(p.error());
      out = **p;
    }
    auto mine = own(c);
    if (!mine) return std::unexpected(mine.error());
    out.insert(out.end(), (*mine)->begin(), (*mine)->end());
    // Each half can be within the limit while the sum is not.
    if (out.size() > kMaxContextPatterns) {
      return std::unexpected(fmt::format("context `{}` holds more than {} patterns once its includes are expanded",
                                         c.name, kMaxContextPatterns));
    }
    return out;
  }

 private:
  struct Entry {
    bool busy = false;
    std::string error;
    std::vector<const Rule*> rules;
  };

  // Clears `busy`, so that later lookups return this error and do not report a false cycle.
  std::unexpected<std::string> fail(const Context& c, std::string error) {
    Entry& e = memo_[&c];
    e.busy = false;
    e.error = error;
    return std::unexpected(std::move(error));
  }

  std::unordered_map<const Context*, Entry> memo_;
};

}  // namespace

std::expected<void, std::string> flatten_alone(const Grammar& g) {
  Flattener f;
  for (const auto& c : g.contexts) {
    // Only references inside this grammar are linked yet; others count as empty.
    if (auto r = f.searched(g, c); !r) return std::unexpected(r.error());
  }
  return {};
}

std::expected<void, std::string> flatten(Grammar& g) {
  Flattener f;
  std::string first_error;
  for (auto& c : g.contexts) {
    auto r = f.searched(g, c);
    if (r) {
      c.flat = std::move(*r);
    } else {
      // One bad context does not stop the others; only the first error is reported.
      c.flat.clear();
      c.broken = true;
      if (first_error.empty()) first_error = r.error();
    }
  }
  if (!first_error.empty()) return std::unexpected(first_error);
  return {};
}

}  // namespace syntax::grammar
