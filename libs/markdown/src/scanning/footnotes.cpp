/*
 * Walks the text once and builds items for footnote references, definitions and inline notes.
 * `run` jumps over covered ranges, picks a matcher by the next two or three bytes, and otherwise
 * leaps to the next byte that may begin something. A matcher that succeeds moves `pos_` past its
 * match; one that fails leaves it, and `run` steps on by one byte. All of them draw on one budget,
 * and the walk ends when it is used up, keeping the items found so far.
 */
#include "markdown/scanning/footnotes.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "commonmark/find.hpp"
#include "scanning/internal.hpp"

namespace markdown::scanning::footnotes {

Pass::Pass(std::string_view text, const math_scan::Covered& covered, const std::vector<std::size_t>& item_starts)
    : text_(text), covered_(covered), starts_(item_starts) {
  const std::size_t n = text.size();
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  // The budget grows with the text, so 100 bytes allow 7296 units. The comparison is done by
  // division because the product itself could overflow; huge sizes get the maximum.
  budget_ = n > (kMax - 4096) / 32 ? kMax : 32 * n + 4096;
}

// A cost equal to what is left fails as well, and a failure empties the budget. Zero therefore
// means that the pass is over, which callers test for.
bool Pass::charge(std::size_t n) {
  if (n < budget_) {
    budget_ -= n;
    return true;
  }
  budget_ = 0;
  return false;
}

bool Pass::at_content_start(std::size_t pos) {
  if (pos > text_.size()) return false;
  // A UTF-8 continuation byte cannot begin content.
  if (pos < text_.size() && (static_cast<unsigned char>(text_[pos]) & 0xC0) == 0x80) return false;
  std::size_t ls = 0;
  if (pos > 0) {
    const void* p = ::memrchr(text_.data(), '\n', pos);
    ls = p ? static_cast<std::size_t>(static_cast<const char*>(p) - text_.data()) + 1 : 0;
  }
  const void* q = pos < text_.size() ? std::memchr(text_.data() + pos, '\n', text_.size() - pos) : nullptr;
  std::size_t le = q ? static_cast<std::size_t>(static_cast<const char*>(q) - text_.data()) : text_.size();
  if (q != nullptr && le > ls && text_[le - 1] == '\r') --le;
  // The way back to the line start is paid for, as many labels on one long line would otherwise
  // make the work grow with the square of its length.
  if (!charge(pos - ls)) return false;
  return detail::content_start_ex(text_, ls, std::max(le, pos), nullptr) == pos;
}

// Matches `[^label]` with the bracket at `p`. White space, a covered range, an empty label or one
// over the length cap makes it fail.
bool Pass::reference(std::size_t p) {
  const std::size_t n = text_.size();
  if (covered_.containing(p + 1) != nullptr) return false;
  std::size_t i = p + 2;
  std::size_t chars = 0;
  while (true) {
    if (i >= n) return false;
    if (text_[i] == ']' || detail::white_space_at(text_, i)) break;
    if (covered_.containing(i) != nullptr) return false;
    const std::size_t len = detail::char_len(text_, i);
    if (!charge(len)) return false;
    if (++chars > kMaxLabel) return false;
    i += len;
  }
  if (text_[i] != ']' || chars == 0) return false;
  std::string label(text_.substr(p + 2, i - p - 2));
  // A colon makes it a definition only where the line's content begins; elsewhere `[^a]:` is a
  // reference and the colon stays outside the item.
  if (i + 1 < n && text_[i + 1] == ':' && at_content_start(p)) {
    items_.emplace_back(ItemKind{ItemKind::FootnoteDef{std::move(label)}}, p, i + 2);
    pos_ = i + 2;
  } else {
    // An empty budget means the check above gave up without an answer, so it is unknown whether
    // this is a reference or a definition, and neither is recorded.
    if (budget_ == 0) return false;
    items_.emplace_back(ItemKind{ItemKind::Footnote{std::move(label)}}, p, i + 1);
    pos_ = i + 1;
  }
  return true;
}

bool Pass::inline_note(std::size_t p) {
  const std::size_t n = text_.size();
  if (covered_.containing(p + 1) != nullptr) return false;
  // The nearest item starting after the opening bracket is the limit: a note that would reach it
  // fails, so notes do not swallow other items.
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), p + 1);
  const std::size_t limit = it == starts_.end() ? std::string_view::npos : *it;
  std::size_t q = p + 2;
  std::size_t depth = 1;
  std::size_t counted = 0;
  detail::Cursor cov(covered_, q);
  while (true) {
    // A covered range is crossed in one step, so a bracket within code does not close the note.
    // Its length still counts towards the cap.
    if (const Range* r = cov.containing(q)) {
      if (limit != std::string_view::npos && limit < r->end) return false;
      const std::size_t len = r->end - q;
      counted += len;
      if (!charge(len) || counted > kMaxInline) return false;
      q = r->end;
      continue;
    }
    if (q >= n || (limit != std::string_view::npos && q >= limit)) return false;
    const char c = text_[q];
    if (c == '\n' || c == '\r') {
      const std::size_t brk = (c == '\r' && q + 1 < n && text_[q + 1] == '\n') ? 2 : 1;
      std::size_t k = q + brk;
      while (k < n && (text_[k] == ' ' || text_[k] == '\t')) ++k;
      // A blank line ends the paragraph, so a note may run over single line breaks but not past
      // this.
      if (k < n && (text_[k] == '\n' || text_[k] == '\r')) return false;
      counted += brk;
      if (!charge(brk) || counted > kMaxInline) return false;
      q += brk;
      continue;
    }
    // Inner brackets are balanced: in `^[a [b] c]` the note ends at the last bracket.
    if (c == ']' && depth == 1) {
      items_.emplace_back(ItemKind{ItemKind::InlineFootnote{}}, p, q + 1);
      pos_ = q + 1;
      return true;
    }
    if (c == '[') ++depth;
    else if (c == ']') --depth;
    const std::size_t len = detail::char_len(text_, q);
    counted += len;
    if (!charge(len) || counted > kMaxInline) return false;
    q += len;
  }
}

// Passes over a wiki link or embed so that its inside is not taken for a footnote. No item is made
// here; success only moves `pos_`.
bool Pass::step_wiki(std::size_t p, bool embed) {
  const std::size_t n = text_.size();
  const std::size_t from = p + (embed ? 3 : 2);
  // The pairs within the line: both bytes before its line feed.
  std::size_t q = from;
  while (q + 1 < n) {
    q = cm::find_first_of<'[', ']', '\n'>(text_, q, n - 1);
    if (q + 1 >= n || text_[q] == '\n' || text_[q + 1] == '\n') return false;
    if (text_[q] == text_[q + 1]) {
      // A second opening pair or an empty link fails, and `run` then tries again one byte further
      // on.
      if (text_[q] == '[' || q == from) return false;
      // The cost is the full length of the construct: for `[[ab]]` it is 2 plus the 4 brackets, or
      // 6, with one more for an embed's mark.
      if (!charge(q - from + 4 + (embed ? 1 : 0))) return false;
      pos_ = q + 2;
      return true;
    }
    ++q;
  }
  return false;
}

std::vector<Item> Pass::run() {
  const std::size_t n = text_.size();
  detail::Cursor cov(covered_);
  while (pos_ < n && budget_ > 0) {
    if (const Range* r = cov.containing(pos_)) {
      pos_ = r->end;
      continue;
    }
    const char b0 = text_[pos_];
    const char b1 = pos_ + 1 < n ? text_[pos_ + 1] : '\0';
    bool matched = false;
    bool construct = true;
    if (b0 == '[' && b1 == '^') {
      matched = reference(pos_);
    } else if (b0 == '^' && b1 == '[') {
      matched = inline_note(pos_);
    } else if (b0 == '[' && b1 == '[') {
      matched = step_wiki(pos_, false);
    } else if (b0 == '!' && b1 == '[' && pos_ + 2 < n && text_[pos_ + 2] == '[') {
      matched = step_wiki(pos_, true);
    } else {
      construct = false;
    }
    if (construct) {
      if (budget_ == 0) break;
      if (!matched) {
        if (!charge(1)) break;
        // One byte is enough to find a construct that overlaps the failed one: in `[[^a]` the wiki
        // link fails at 0 and the reference is found at 1.
        ++pos_;
      }
      continue;
    }
    if (b0 == '\\') {
      // An escaped caret is passed together with its backslash and so cannot open a note. A pair
      // of backslashes is passed as one too, which leaves the caret in `\\^[x]` free to open one.
      const std::size_t step = (b1 == '^' || b1 == '\\') ? 2 : 1;
      if (!charge(step)) break;
      pos_ += step;
    } else if (b0 == ']' && b1 == '(') {
      const std::size_t next = detail::skip_link_dest(text_, pos_, n);
      if (!charge(next - pos_)) break;
      pos_ = next;
    } else {
      // Plain text up to the next byte that may begin a construct (or the
      // next covered range) costs what stepping over it character by
      // character would.
      const Range* ahead = cov.ahead(pos_ + 1);
      const std::size_t limit = ahead != nullptr ? std::min(ahead->start, n) : n;
      std::size_t next = cm::find_first_of<'[', '^', '!', '\\', ']'>(text_, pos_ + 1, std::max(limit, pos_ + 1));
      // Stay on a character boundary.
      while (next < n && next > pos_ + 1 && (static_cast<unsigned char>(text_[next]) & 0xC0) == 0x80) ++next;
      if (!charge(next - pos_)) break;
      pos_ = next;
    }
  }
  return std::move(items_);
}

std::vector<Item> footnote_pass(std::string_view text, const math_scan::Covered& covered,
                                const std::vector<std::size_t>& item_starts) {
  return Pass(text, covered, item_starts).run();
}

}  // namespace markdown::scanning::footnotes
