/*
 * Turns the edits of fixes into new text. Edits travel as pointers into the caller's fixes, so
 * those must outlive the call; they are checked and sorted, then spliced in one pass from left to
 * right. Offsets refer to the text as given, so no edit shifts another. One fix goes through whole
 * or not at all, and a batch is merged into one sorted list before a single splice.
 */
#include "lint/fix.hpp"

#include <algorithm>
#include <iterator>

#include "text/utf8.hpp"

namespace lint::fix {

namespace {

using Edits = std::vector<const model::Edit*>;

bool before(const model::Edit* a, const model::Edit* b) {
  if (a->range.start != b->range.start) return a->range.start < b->range.start;
  return a->range.end < b->range.end;
}

bool fits(std::string_view text, const model::Edit& e) {
  return e.range.start <= e.range.end && e.range.end <= text.size() && text::is_char_boundary(text, e.range.start) &&
         text::is_char_boundary(text, e.range.end);
}

// Neighbours in sorted order: no overlap and no shared start.
bool apart(const model::Edit* a, const model::Edit* b) {
  // Touching is allowed and a shared start is not: 2..5 then 5..7 passes, but two insertions at 5
  // fail, since nothing says which goes first.
  return b->range.start >= a->range.end && b->range.start != a->range.start;
}

}  // namespace

std::optional<Edits> validated(std::string_view text, Edits edits) {
  std::stable_sort(edits.begin(), edits.end(), before);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // Bounds come first: with each range in order and the list sorted, comparing neighbours is
    // enough to rule out every overlap.
    if (!fits(text, *edits[i])) return std::nullopt;
    if (i > 0 && !apart(edits[i - 1], edits[i])) return std::nullopt;
  }
  return edits;
}

std::optional<std::string> splice(std::string_view text, std::span<const model::Edit* const> edits) {
  std::string out;
  out.reserve(text.size());
  std::size_t cursor = 0;
  for (const model::Edit* e : edits) {
    const std::size_t start = e->range.start;
    // `cursor` is the end of the previous edit, so a start before it is an overlap. An edit's end
    // is checked a round later, or after the loop for the last one.
    if (start < cursor || start > text.size() || !text::is_char_boundary(text, cursor) ||
        !text::is_char_boundary(text, start)) {
      return std::nullopt;
    }
    out.append(text.substr(cursor, start - cursor));
    out.append(e->text);
    cursor = e->range.end;
  }
  if (cursor > text.size() || !text::is_char_boundary(text, cursor)) return std::nullopt;
  out.append(text.substr(cursor));
  return out;
}

std::optional<std::string> apply(std::string_view text, const model::Fix& fix) {
  Edits edits;
  edits.reserve(fix.edits.size());
  for (const auto& e : fix.edits) edits.push_back(&e);
  auto valid = validated(text, std::move(edits));
  if (!valid) return std::nullopt;
  return splice(text, *valid);
}

Applied apply_all_safe(std::string_view text, std::span<const model::Issue> issues) {
  struct Candidate {
    const model::Fix* fix;
    std::size_t first;  // the smallest start among its edits
  };
  std::vector<Candidate> candidates;
  for (const auto& issue : issues) {
    if (!issue.fix || !issue.fix->safe || issue.fix->edits.empty()) continue;
    std::size_t first = SIZE_MAX;
    for (const auto& e : issue.fix->edits) first = std::min(first, e.range.start);
    candidates.push_back({&*issue.fix, first});
  }
  // Later fixes are taken first and win a clash: of 10..14 and 12..16, the second is accepted and
  // the first skipped. Equal starts keep the order of the issues.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.first > b.first; });
  Applied out;
  // The accepted edits stay sorted; a fix fits when its own edits form a
  // valid set and each lands in a free gap between its accepted neighbours.
  Edits accepted;
  for (const Candidate& c : candidates) {
    Edits own;
    for (const auto& e : c.fix->edits) own.push_back(&e);
    auto valid = validated(text, std::move(own));
    bool ok = valid.has_value();
    if (ok) {
      for (const model::Edit* e : *valid) {
        // Accepted edits are disjoint, so only the two around `e` can clash with it.
        auto at = std::upper_bound(accepted.begin(), accepted.end(), e, before);
        if ((at != accepted.begin() && !apart(*std::prev(at), e)) || (at != accepted.end() && !apart(e, *at))) {
          ok = false;
          break;
        }
      }
    }
    if (!ok) {
      ++out.skipped;
      continue;
    }
    Edits merged;
    merged.reserve(accepted.size() + valid->size());
    std::merge(accepted.begin(), accepted.end(), valid->begin(), valid->end(), std::back_inserter(merged), before);
    accepted = std::move(merged);
    ++out.applied;
  }
  auto spliced = splice(text, accepted);
  out.text = spliced ? std::move(*spliced) : std::string(text);
  return out;
}

}  // namespace lint::fix
