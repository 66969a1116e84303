/*
 * Finds math spans written as `$..$`, `$$..$$`, `\(..\)` and `\[..\]`, and lines shaped like link
 * reference definitions. Covered sorts and merges its ranges once, and the math sweep then asks it
 * which stretches to step over, while a second, blocked set makes an attempt fail. The sweep picks
 * an opener, hands it to the pair scan and goes on from the position that scan returns, found or
 * not, so that position must lie past the opener. Notes about blocked attempts are shared between
 * openers of one kind within a single pass.
 */
#include "markdown/scanning/math_scan.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "commonmark/find.hpp"
#include "scanning/internal.hpp"

namespace markdown::scanning::math_scan {

using detail::Cursor;

Covered::Covered(std::vector<Range> ranges) {
  const auto less = [](const Range& a, const Range& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; };
  if (!std::is_sorted(ranges.begin(), ranges.end(), less)) std::sort(ranges.begin(), ranges.end(), less);
  std::size_t w = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const Range r = ranges[i];
    // Ranges that overlap or merely touch become one: [2,5) and [5,8) give [2,8). What is left is
    // disjoint with starts and ends both rising, which the binary searches below and the forward
    // Cursor depend on.
    if (w > 0 && ranges[w - 1].end >= r.start) {
      ranges[w - 1].end = std::max(ranges[w - 1].end, r.end);
    } else {
      ranges[w++] = r;
    }
  }
  ranges.resize(w);
  ranges_ = std::move(ranges);
}

// Searching on the ends finds the range that holds pos or, failing that, the next one after it.
// Ends are exclusive: with [2,8) stored, pos 7 gives that range and pos 8 moves on. The pointer
// refers into this set, and null means no range is left.
const Range* Covered::first_ending_after(std::size_t pos) const {
  const auto it = std::upper_bound(ranges_.begin(), ranges_.end(), pos,
                                   [](std::size_t p, const Range& r) { return p < r.end; });
  return it == ranges_.end() ? nullptr : &*it;
}

const Range* Covered::containing(std::size_t pos) const {
  const Range* r = first_ending_after(pos);
  return r != nullptr && r->start <= pos ? r : nullptr;
}

const Range* Covered::first_starting_at(std::size_t pos) const {
  const auto it = std::lower_bound(ranges_.begin(), ranges_.end(), pos,
                                   [](const Range& r, std::size_t p) { return r.start < p; });
  return it == ranges_.end() ? nullptr : &*it;
}

namespace {

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The scan of the last attempt of one kind that ran into a blocked range:
// each position it passed with the content counted up to there, and the
// count where it stopped. From any of these positions the scan of a later
// opener of the same kind meets the same text, so it runs into the same
// blocked range unless its own count would overflow on the way. Knowing
// this keeps a run of openers in front of one item from rescanning the
// same stretch once per opener.
struct BlockedScan {
  std::vector<std::pair<std::size_t, std::size_t>> steps;  // (position, counted)
  std::size_t final_count = 0;
};

// Walks from just behind the opener to its closer. On success next is the offset after the closer;
// on failure it is where the caller should go on. memo and trail come together or are both null,
// and without them the attempt is scanned in full.
PairResult pair_scan(std::string_view text, std::size_t open, Delim delim, const Covered& covered,
                     const Covered& blocked, BlockedScan* memo, std::vector<std::pair<std::size_t, std::size_t>>* trail) {
  const std::size_t n = text.size();
  const std::size_t olen = delim == Delim::Dollar ? 1 : 2;
  for (std::size_t k = 0; k < olen; ++k) {
    if (covered.containing(open + k) != nullptr) return {false, open + 1};
  }
  const std::size_t cstart = open + olen;
  if (delim == Delim::Dollar && (cstart >= n || detail::white_space_at(text, cstart))) return {false, open + 1};
  // The delimiters count toward kMaxSpanBytes: one byte on each side for a single dollar, two on
  // each side for the other kinds. Covered stretches are jumped over without being counted.
  const std::size_t budget = delim == Delim::Dollar ? kMaxSpanBytes - 2 : kMaxSpanBytes - 4;
  const bool inline_kind = delim == Delim::Dollar || delim == Delim::Paren;
  std::size_t counted = 0;
  std::size_t pos = cstart;
  Cursor cov(covered, pos);
  Cursor blk(blocked, pos);
  std::size_t seen = 0;
  if (memo != nullptr) {
    const auto& steps = memo->steps;
    seen = static_cast<std::size_t>(
        std::lower_bound(steps.begin(), steps.end(), pos, [](const auto& st, std::size_t p) { return st.first < p; }) -
        steps.begin());
    trail->clear();
  }
  while (true) {
    if (memo != nullptr) {
      const auto& steps = memo->steps;
      while (seen < steps.size() && steps[seen].first < pos) ++seen;
      // With a step noted at count 10 and a final count of 40, an opener arriving here with count
      // 3 needs 3 + 30 to fit the budget. If the sum is larger, the budget would stop the scan
      // first, so it has to be walked out.
      if (seen < steps.size() && steps[seen].first == pos &&
          counted + (memo->final_count - steps[seen].second) <= budget) {
        return {false, cstart};
      }
      trail->emplace_back(pos, counted);
    }
    if (blk.containing(pos) != nullptr) {
      if (memo != nullptr) {
        // Swapping hands the trail just walked to the memo and recycles the older buffer, which
        // the next attempt clears before use.
        memo->steps.swap(*trail);
        memo->final_count = counted;
      }
      return {false, cstart};
    }
    if (const Range* r = cov.containing(pos)) {
      // A covered range is jumped in one step, so a blocked range starting inside it would go
      // unseen unless it is looked up before the jump.
      const Range* b = blocked.first_starting_at(pos);
      if (b != nullptr && b->start < r->end) return {false, pos};
      pos = r->end;
      continue;
    }
    if (pos >= n) return {false, n};
    const char c = text[pos];
    if (inline_kind) {
      // Single-dollar and `\(` math may run over a line break but not over a blank line, whether
      // lines end in LF or CR LF.
      if (c == '\n' && pos > 0 && (text[pos - 1] == '\n' || (text[pos - 1] == '\r' && pos >= 2 && text[pos - 2] == '\n'))) {
        return {false, pos};
      }
      if (c == '\r' && pos > 0 && (text[pos - 1] == '\n' || text[pos - 1] == '\r')) return {false, pos};
    }
    bool candidate = false;
    std::size_t clen = 1;
    switch (delim) {
      case Delim::Dollar: candidate = c == '$'; break;
      case Delim::DoubleDollar: candidate = c == '$' && pos + 1 < n && text[pos + 1] == '$'; clen = 2; break;
      case Delim::Paren: candidate = c == '\\' && pos + 1 < n && text[pos + 1] == ')'; clen = 2; break;
      case Delim::Bracket: candidate = c == '\\' && pos + 1 < n && text[pos + 1] == ']'; clen = 2; break;
    }
    // A two-byte closer counts only if its second byte is uncovered too; the first was checked
    // above.
    if (candidate && !(clen == 2 && covered.containing(pos + 1) != nullptr)) {
      // A dollar behind a blank cannot close, yet it may open the next span, so its own position
      // is returned. In `costs $5 and $6` the attempt from offset 6 stops at 13, and that dollar
      // is then tried as an opener.
      if (delim == Delim::Dollar && pos > 0 && is_blank_byte(text[pos - 1])) return {false, pos};
      if (counted == 0) return {false, pos};
      return {true, pos + clen};
    }
    std::size_t len;
    // A backslash takes the character after it along, so the middle dollar of `$a\$b$` is content
    // and the last one closes.
    if (c == '\\') len = 1 + (pos + 1 < n ? detail::char_len(text, pos + 1) : 0);
    else len = detail::char_len(text, pos);
    counted += len;
    if (counted > budget) return {false, pos};
    pos += len;
  }
}

}  // namespace

PairResult pair(std::string_view text, std::size_t open, Delim delim, const Covered& covered, const Covered& blocked) {
  return pair_scan(text, open, delim, covered, blocked, nullptr, nullptr);
}

std::vector<Range> definition_lines(std::string_view text) {
  // Only a line whose content (behind at most three spaces) opens with a
  // bracket can be one, so the walk goes from bracket to bracket.
  std::vector<Range> out;
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    const void* hit = std::memchr(text.data() + pos, '[', n - pos);
    if (hit == nullptr) break;
    const std::size_t b = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    std::size_t ls = b;
    while (ls > 0 && text[ls - 1] == ' ' && b - ls < 4) --ls;
    if (b - ls >= 4 || (ls > 0 && text[ls - 1] != '\n')) {
      pos = b + 1;
      continue;
    }
    const void* lf = std::memchr(text.data() + b, '\n', n - b);
    const std::size_t le = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : n;
    const std::size_t next = lf ? le + 1 : n;
    const void* cl = std::memchr(text.data() + b + 1, ']', le - (b + 1));
    if (cl != nullptr) {
      const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(cl) - text.data());
      // The label needs at least one byte and a colon right behind it, so `[]:` does not qualify.
      // For `  [a]: u` plus a line feed, b is 2, ls is 0 and the range is [0,9), with indent and
      // line feed included.
      if (close > b + 1 && close + 1 < le && text[close + 1] == ':') out.push_back({ls, next});
    }
    pos = next;
  }
  return out;
}

std::vector<Item> math_pass(std::string_view text, const Covered& covered, const Covered& blocked) {
  std::vector<Item> items;
  detail::math_pass_into(text, covered, blocked, items);
  return items;
}

}  // namespace markdown::scanning::math_scan

namespace markdown::scanning::detail {

void math_pass_into(std::string_view text, const math_scan::Covered& covered, const math_scan::Covered& blocked,
                    std::vector<Item>& items) {
  using namespace math_scan;
  // The caller's list may already hold items, so kMaxSpans is measured against what this call
  // adds.
  const std::size_t first = items.size();
  const std::size_t n = text.size();
  std::size_t pos = 0;
  Cursor cov(covered);
  // One memo per delimiter kind, indexed by the enum value, because a stretch that fails for one
  // kind can hold a closer for another.
  std::array<BlockedScan, 4> memos;
  std::vector<std::pair<std::size_t, std::size_t>> trail;
  auto try_pair = [&](std::size_t open, Delim delim) {
    return pair_scan(text, open, delim, covered, blocked, &memos[static_cast<std::size_t>(delim)], &trail);
  };
  auto add = [&](std::size_t a, std::size_t b, bool display) {
    items.emplace_back(ItemKind{ItemKind::Math{display}}, a, b);
  };
  while (pos < n && items.size() - first < kMaxSpans) {
    if (const Range* r = cov.containing(pos)) {
      pos = r->end;
      continue;
    }
    const char c = text[pos];
    if (c == '$') {
      const bool dd = pos + 1 < n && text[pos + 1] == '$';
      const PairResult res = try_pair(pos, dd ? Delim::DoubleDollar : Delim::Dollar);
      if (res.found) add(pos, res.next, dd);
      pos = res.next;
    } else if (c == '\\' && pos + 1 < n) {
      // Backslashes pair up as escapes, so only the last one of an odd run can open math.
      // `\\\(x\)` has a run of 3 and opens at its third backslash, while `\\(x\)` has a run of 2
      // and its parenthesis is plain text. An odd run before any other character escapes that
      // character, which is skipped as well.
      std::size_t run = 0;
      while (pos + run < n && text[pos + run] == '\\') ++run;
      if (pos + run >= n) break;
      const char nx = text[pos + run];
      if ((nx == '(' || nx == '[') && run % 2 == 1) {
        const std::size_t o = pos + run - 1;
        const PairResult res = try_pair(o, nx == '(' ? Delim::Paren : Delim::Bracket);
        if (res.found) add(o, res.next, nx == '[');
        pos = res.next;
      } else if (run % 2 == 0) {
        pos += run;
      } else {
        pos += run + detail::char_len(text, pos + run);
      }
    } else {
      // Asking about pos + 1 moves the cursor forward for good, which is fine because pos also
      // advances by at least one byte. The search is limited to the next covered range so that the
      // loop head can jump over it.
      const Range* ahead = cov.ahead(pos + 1);
      const std::size_t limit = ahead != nullptr && ahead->start < n ? ahead->start : n;
      pos = cm::find_first_of<'$', '\\'>(text, pos + 1, std::max(limit, pos + 1));
    }
  }
}

}  // namespace markdown::scanning::detail
