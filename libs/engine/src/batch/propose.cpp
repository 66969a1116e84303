/*
 * Turns one note's text into sorted, non-overlapping changes and later merges the accepted ones
 * into a new text. `propose_note` finds the fences once, lets the checks append to one shared
 * vector, then sorts, drops overlaps and numbers what is left. The JSON check has to run before
 * the label check, which skips the fences it changed. `apply_changes` trusts no stored range: it
 * compares each recorded `before` with the text it is given and reports the changes that no longer
 * fit.
 */
#include "batch/propose.hpp"

#include <algorithm>
#include <set>
#include <variant>

#include "batch/labels.hpp"
#include "batch/siphash.hpp"
#include "blocks/detect.hpp"
#include "blocks/find.hpp"
#include "blocks/json.hpp"
#include "blocks/parse.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::batch::propose {

using types::Change;
using types::CheckKind;
using types::Range;

namespace {

// A fence's opening line and body, when both ranges may be used.
struct Fence {
  std::size_t start = 0;       // of the block
  std::string_view opening;    // the opening line without its indentation
  std::size_t opening_at = 0;  // offset of `opening` in the text
  std::string_view body;
  std::size_t body_at = 0;
};

// The views in the result point into `text`, which must outlive them. A block whose head or body
// range fails `usable` is left out, so the checks can slice a fence without testing it again.
std::vector<Fence> fences(std::string_view text) {
  std::vector<Fence> out;
  for (const auto& b : blocks::parse::parse_blocks(text)) {
    if (!std::holds_alternative<blocks::kind::CodeFence>(b.kind)) continue;
    const Range head{b.range.start, b.text_range.start};
    const Range body{b.text_range.start, b.text_range.end};
    if (!usable(text, head) || !usable(text, body)) continue;
    std::string_view line = text.substr(head.start, head.end - head.start);
    // The label is read after the indentation, so that an indented fence's
    // label is seen like any other.
    std::size_t indent = 0;
    while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) ++indent;
    out.push_back({b.range.start, line.substr(indent), head.start + indent, text.substr(body.start, body.end - body.start),
                   body.start});
  }
  return out;
}

Change change(CheckKind kind, std::size_t start, std::size_t end, std::string_view text, std::string after, bool safe) {
  Change c;
  c.kind = kind;
  c.range = {start, end};
  c.before = std::string(text.substr(start, end - start));
  c.after = std::move(after);
  c.safe = safe;
  return c;
}

// The length test comes first, so only four-byte labels are lowered. "JSON" matches, "jsonc" does
// not.
bool is_json_label(std::string_view label) { return label.size() == 4 && text::ascii_lower(label) == "json"; }

// Formats the JSON value of each fence that holds one; gives the starts of
// the fences that received a change.
std::set<std::size_t> json_check(std::string_view text, const std::vector<Fence>& all, std::vector<Change>& out) {
  std::set<std::size_t> changed;
  for (const auto& f : all) {
    const auto label = labels::fence_label(f.opening);
    std::string_view value;
    std::size_t at = 0;
    bool safe = false;
    // Without a label, the span that `json_span` finds in the body is used and the change stays
    // unsafe, which sends the proposal to review. With a JSON label, the whole trimmed body must
    // pass `check_json`, and the change counts as safe.
    if (!label) {
      auto span = blocks::json::json_span(f.body);
      if (!span) continue;
      value = f.body.substr(span->start, span->end - span->start);
      at = f.body_at + span->start;
    } else if (is_json_label(*label)) {
      value = text::trim(f.body);
      // `value` is a view into the body, so the pointer difference is the number of bytes trimmed
      // in front: a body at 100 with two leading spaces gives 102.
      at = f.body_at + static_cast<std::size_t>(value.data() - f.body.data());
      if (!blocks::json::check_json(value)) continue;
      safe = true;
    } else {
      continue;
    }
    auto formatted = blocks::json::format_json(value);
    // JSON that is already formatted adds no change and its fence stays out of `changed`, so an
    // unlabelled one can still get a label.
    if (!formatted || *formatted == value) continue;
    out.push_back(change(CheckKind::Json, at, at + value.size(), text, std::move(*formatted), safe));
    changed.insert(f.start);
  }
  return changed;
}

void lint_check(std::string_view text, const std::vector<::lint::model::Issue>& issues, std::vector<Change>& out) {
  for (const auto& issue : issues) {
    // A change holds one range and one replacement, so a fix made of several edits cannot be
    // expressed and is passed over whole.
    if (!issue.fix || issue.fix->edits.size() != 1) continue;
    const auto& edit = issue.fix->edits.front();
    const Range r{edit.range.start, edit.range.end};
    if (!usable(text, r)) continue;
    Change c = change(CheckKind::Lint, r.start, r.end, text, edit.text, issue.fix->safe);
    c.rule = issue.rule;
    out.push_back(std::move(c));
  }
}

void label_check(std::string_view text, const std::vector<Fence>& all, const std::set<std::size_t>& formatted,
                 std::vector<Change>& out) {
  for (const auto& f : all) {
    if (formatted.contains(f.start) || labels::fence_label(f.opening)) continue;
    auto language = blocks::detect::detect_language(f.body);
    if (!language) continue;
    // The range is empty, which makes this an insertion. With an opening "```" at offset 42, the
    // label point is 3 and the label goes in at 45.
    const std::size_t at = f.opening_at + labels::label_point(f.opening);
    out.push_back(change(CheckKind::Label, at, at, text, std::string(*language), false));
  }
}

void find_check(std::string_view text, const ProposeOptions& o, std::vector<Change>& out) {
  if (!o.replace_find || o.replace_find->empty() || o.replace_find->size() > kMaxFindBytes) return;
  auto matches = blocks::find::find_all(text, *o.replace_find, o.replace_case, o.replace_word);
  if (matches.size() > kMaxFindMatches) matches.resize(kMaxFindMatches);
  for (const auto& m : matches) {
    if (!usable(text, {m.start, m.end})) continue;
    const std::string_view match = text.substr(m.start, m.end - m.start);
    // Without a replacement text the match stands in for itself, so the change is listed with
    // equal `before` and `after`.
    out.push_back(change(CheckKind::Replace, m.start, m.end, text, std::string(o.replace_with.value_or(std::string(match))), false));
  }
}

bool by_range(const Change& a, const Change& b) {
  return a.range.start != b.range.start ? a.range.start < b.range.start : a.range.end < b.range.end;
}

// Sorted by range; a change that overlaps one kept before it is dropped.
std::vector<Change> without_overlaps(std::vector<Change> all) {
  // The stable sort keeps changes with equal ranges in the order the checks added them, so on a
  // tie over the same bytes the earlier check wins. Of [0,5), [3,8) and [5,9) the second is
  // dropped, while the third stays because touching ranges do not overlap.
  std::stable_sort(all.begin(), all.end(), by_range);
  std::vector<Change> kept;
  kept.reserve(all.size());
  for (auto& c : all) {
    if (!kept.empty() && c.range.start < kept.back().range.end) continue;
    kept.push_back(std::move(c));
  }
  return kept;
}

}  // namespace

bool usable(std::string_view text, Range r) {
  // Order and bounds are tested first, so the boundary checks see only offsets within the text.
  return r.start <= r.end && r.end <= text.size() && text::is_char_boundary(text, r.start) &&
         text::is_char_boundary(text, r.end);
}

types::Proposal propose_note(std::string_view path, std::string_view text, const std::vector<::lint::model::Issue>& issues,
                             const ProposeOptions& options) {
  std::vector<Change> all;
  std::vector<Fence> found;
  if (options.json || options.labels) found = fences(text);
  std::set<std::size_t> formatted;
  if (options.json) formatted = json_check(text, found, all);
  if (options.lint) lint_check(text, issues, all);
  if (options.labels) label_check(text, found, formatted, all);
  find_check(text, options, all);

  types::Proposal p;
  p.path = std::string(path);
  p.changes = without_overlaps(std::move(all));
  // Ids are given after the overlaps are gone, so they run from 0 without gaps and equal the
  // positions in `changes`.
  for (std::size_t i = 0; i < p.changes.size(); ++i) p.changes[i].id = i;
  p.content_hash = hash_text(text);
  const bool all_safe = std::all_of(p.changes.begin(), p.changes.end(), [](const Change& c) { return c.safe; });
  using types::ProposalStatus;
  // Emptiness is tested first because `all_of` is true for an empty list. A single unsafe change
  // is enough for NeedsReview.
  p.status = p.changes.empty() ? ProposalStatus::Clean : all_safe ? ProposalStatus::Proposed : ProposalStatus::NeedsReview;
  return p;
}

Applied apply_changes(std::string_view text, const std::vector<Change>& changes) {
  Applied out;
  std::vector<const Change*> matching;
  for (const auto& c : changes) {
    if (c.decision != types::Decision::Accept) continue;
    // `usable` must come before the slice, as the text may be shorter than when the change was
    // made. An insertion has an empty `before`, so it matches at any usable offset.
    if (!usable(text, c.range) || text.substr(c.range.start, c.range.end - c.range.start) != c.before) {
      out.not_applied.push_back(c.id);
      continue;
    }
    matching.push_back(&c);
  }
  std::stable_sort(matching.begin(), matching.end(), [](const Change* a, const Change* b) { return by_range(*a, *b); });
  std::size_t pos = 0;
  bool any = false;
  for (const Change* c : matching) {
    // `pos` counts in the old text, not in the output. A change starting before it would replace
    // bytes already consumed, so it is reported as not applied.
    if (any && c->range.start < pos) {
      out.not_applied.push_back(c->id);
      continue;
    }
    // Copies the untouched bytes up to the change. For "abcdef" with [1,3) to "X" and "Y" inserted
    // at 4, the pieces are "a", "X", "d", "Y" and the final "ef".
    out.text.append(text.substr(pos, c->range.start - pos));
    out.text.append(c->after);
    pos = c->range.end;
    any = true;
    out.applied.push_back(c->id);
  }
  out.text.append(text.substr(pos));
  std::sort(out.applied.begin(), out.applied.end());
  std::sort(out.not_applied.begin(), out.not_applied.end());
  return out;
}

std::uint64_t hash_text(std::string_view text) {
  // The extra byte goes in as the tail, so the text is not copied. Other rounds or another tail
  // would give values that no longer match hashes kept in `content_hash`.
  return siphash::siphash_with_tail(1, 3, siphash::Key{}, text, "\xff");
}

}  // namespace engine::batch::propose
