/*
 * Scans one note, runs the enabled rules over it, then drops dismissed issues and sorts the rest
 * by position.
 */
#include "lint/check.hpp"

#include <algorithm>
#include <unordered_set>

#include "lint/rules.hpp"
#include "lint/scan.hpp"

namespace lint {

Checked check(std::string_view text, const model::Context& context) {
  const scan::Doc doc = scan::Doc::make(text);
  rules::Sink sink(doc, context);
  rules::run(sink);
  Checked out;
  // Taken before the move, since `full` reads the list's size; dismissed issues still count, so a
  // capped result can hold fewer than 2000.
  out.capped = sink.full();
  out.issues = std::move(sink.issues);
  if (!context.dismissed.empty()) {
    const std::unordered_set<std::string_view> dismissed(context.dismissed.begin(), context.dismissed.end());
    std::erase_if(out.issues, [&](const model::Issue& i) { return dismissed.contains(i.key()); });
  }
  // Stable, so issues equal in start and rule stay in reporting order.
  std::stable_sort(out.issues.begin(), out.issues.end(), [](const model::Issue& a, const model::Issue& b) {
    if (a.range.start != b.range.start) return a.range.start < b.range.start;
    return a.rule < b.rule;
  });
  if (out.issues.size() > rules::kMaxIssues) out.issues.resize(rules::kMaxIssues);
  return out;
}

}  // namespace lint
