// Helpers private to the note scanners.
#pragma once

#include <cstddef>
#include <string_view>

#include "commonmark/syntax.hpp"
#include "markdown/scanning/math_scan.hpp"

namespace markdown::scanning::detail {

// Length of the character at pos (a bad byte counts as one).
inline std::size_t char_len(std::string_view s, std::size_t pos) {
  return static_cast<unsigned char>(s[pos]) < 0x80 ? 1 : cm::char_at(s, pos).len;
}

// Whether the character at pos has the White_Space property.
bool white_space_at(std::string_view s, std::size_t pos);

// The content start of a line, and whether a quote marker was skipped.
std::size_t content_start_ex(std::string_view text, std::size_t line_start, std::size_t line_end, bool* quoted);

// At `]` directly followed by `(`: where scanning goes on after the link
// destination, never past line_end nor past the line's line feed.
std::size_t skip_link_dest(std::string_view text, std::size_t close_bracket, std::size_t line_end);

// The line pass and the math pass, appending to the caller's list.
void line_pass_into(std::string_view text, const math_scan::Covered& protected_ranges, std::vector<Item>& out);
void math_pass_into(std::string_view text, const math_scan::Covered& covered, const math_scan::Covered& blocked,
                    std::vector<Item>& out);

// A forward-moving view of a Covered set for positions that only grow.
class Cursor {
 public:
  explicit Cursor(const math_scan::Covered& c, std::size_t from = 0) : r_(c.ranges()) {
    const Range* f = c.first_ending_after(from);
    i_ = f ? static_cast<std::size_t>(f - r_.data()) : r_.size();
  }
  // The range holding pos, if any; pos must not decrease between calls.
  const Range* containing(std::size_t pos) {
    while (i_ < r_.size() && r_[i_].end <= pos) ++i_;
    if (i_ < r_.size() && r_[i_].start <= pos) return &r_[i_];
    return nullptr;
  }
  // The first range ending after pos.
  const Range* ahead(std::size_t pos) {
    while (i_ < r_.size() && r_[i_].end <= pos) ++i_;
    return i_ < r_.size() ? &r_[i_] : nullptr;
  }

 private:
  const std::vector<Range>& r_;
  std::size_t i_ = 0;
};

}  // namespace markdown::scanning::detail
