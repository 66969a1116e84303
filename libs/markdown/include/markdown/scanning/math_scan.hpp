// Math spans written with `$`, `$$`, `\(` and `\[` in ordinary text, the
// range sets the scanners skip, and the lines shaped like a reference
// definition, which math never enters.
//
// Each pairing attempt reads at most 20000 counted bytes and a pass adds at
// most 10000 spans, so the cost is bounded by the text length times that.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "markdown/document.hpp"
#include "markdown/scanning/common.hpp"

namespace markdown::scanning::math_scan {

inline constexpr std::size_t kMaxSpanBytes = 20000;
inline constexpr std::size_t kMaxSpans = 10000;

// Sorted, disjoint, non-touching ranges (touching ones merge); lookups by
// bisection.
class Covered {
 public:
  Covered() = default;
  explicit Covered(std::vector<Range> ranges);

  const std::vector<Range>& ranges() const { return ranges_; }
  // The range holding pos, if any.
  const Range* containing(std::size_t pos) const;
  // The first range whose end is after pos (it may hold pos or lie beyond).
  const Range* first_ending_after(std::size_t pos) const;
  // The first range that starts at or after pos.
  const Range* first_starting_at(std::size_t pos) const;

 private:
  std::vector<Range> ranges_;
};

enum class Delim { Dollar, DoubleDollar, Paren, Bracket };

struct PairResult {
  bool found = false;
  std::size_t next = 0;  // just after the closer when found, else where the scan goes on
};

// Pairs the opener whose first byte is at `open`.
PairResult pair(std::string_view text, std::size_t open, Delim delim, const Covered& covered, const Covered& blocked);

// Whole lines (line feed included) shaped like `[label]:`, up to three
// leading spaces.
std::vector<Range> definition_lines(std::string_view text);

// The Math items of the pass.
std::vector<Item> math_pass(std::string_view text, const Covered& covered, const Covered& blocked);

}  // namespace markdown::scanning::math_scan
