// A compiled pattern of the system's own regular-expression language.
//
// Compiling never partly succeeds: a pattern is at most 1000 bytes and its
// program at most 4000 instructions plus the two closing ones, else the
// result is an error. A compiled `Regex` is immutable and may be shared by
// threads. Matching is leftmost-first backtracking that explores each (text
// position, instruction) pair at most once between two matches, so its work
// and memory are bounded by (text length + 1) x program length bits, which
// must not exceed 2^28 or the call returns `TooLarge`; a search that would
// hold more than 2^22 pending backtracking jobs (32 MiB) also returns
// `TooLarge`. Matches are non-empty, non-overlapping and in text order.
// Texts must be valid UTF-8; other bytes never crash the matcher but match
// as U+FFFD. Working memory is kept per thread and reused between calls.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "regex/error.hpp"
#include "regex/match.hpp"
#include "regex/program.hpp"

namespace regex {

inline constexpr std::size_t kMaxPatternBytes = 1000;
inline constexpr std::size_t kMaxInstructions = 4000;  // before the closing Save 1 and Match
inline constexpr std::size_t kMaxNesting = 50;
inline constexpr std::size_t kMaxRepeat = 200;
inline constexpr std::size_t kMaxVisitedBits = std::size_t{1} << 28;

using ByteRange = std::pair<std::size_t, std::size_t>;  // start, end

namespace detail {
struct Plan;
}

class Regex {
 public:
  // A pattern that is not valid UTF-8 reads each bad byte as U+FFFD at its
  // own offset.
  static std::expected<Regex, Error> compile(std::string_view pattern, bool ignore_case);

  // At most `limit` matches, in text order.
  std::expected<std::vector<exec::Match>, Error> find_all(std::string_view text, std::size_t limit) const;
  // The same matches as start and end offsets only.
  std::expected<std::vector<ByteRange>, Error> ranges(std::string_view text, std::size_t limit) const;

  const std::vector<program::Inst>& program() const { return program_; }
  std::size_t groups() const { return groups_; }
  bool ignore_case() const { return ignore_case_; }

 private:
  Regex() = default;

  std::vector<program::Inst> program_;
  std::size_t groups_ = 0;
  bool ignore_case_ = false;
  std::shared_ptr<const detail::Plan> plan_;
};

}  // namespace regex
