// One compiled Oniguruma pattern (UTF-8, Ruby syntax, as grammars write
// them) and the bounded search the line parser runs with it. Searching a
// compiled pattern is safe from many threads, each with its own region.
// Oniguruma itself is loaded when the first pattern is compiled: most runs
// of the program highlight nothing and do not pay for loading it.
#pragma once

#include <cstddef>
#include <expected>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <oniguruma.h>

#include "first_bytes.hpp"

namespace syntax::grammar {

// Backtracking bounds of one match attempt and of one whole search, and the
// nesting depth a pattern may have.
inline constexpr unsigned long kRetryLimitInMatch = 100000;
inline constexpr unsigned long kRetryLimitInSearch = 1000000;
inline constexpr unsigned kParseDepthLimit = 200;

struct RegionFree {
  void operator()(OnigRegion* r) const;
};
using Region = std::unique_ptr<OnigRegion, RegionFree>;
Region new_region();

class Regex {
 public:
  static std::expected<std::shared_ptr<Regex>, std::string> compile(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The leftmost match starting at or after `from` in `text`: true with the
  // region filled, false when there is none, or the reason a limit stopped
  // it. (The search always runs to the end: Oniguruma's narrower search
  // ranges also cut off literal matches that start inside them.)
  std::expected<bool, std::string> search(std::string_view text, std::size_t from, OnigRegion* region) const;
  // Patterns anchored to the search start (`\G`) give a different answer for
  // each start, so their results cannot be reused from an earlier search.
  bool anchored_to_start() const { return anchored_; }
  // False when no byte from `from` up to `last` (inclusive) can start a
  // match, so that searching there is sure to fail.
  bool may_start_in(std::string_view text, std::size_t from, std::size_t last) const {
    if (!first_) return true;
    const std::size_t end = std::min(last + 1, text.size());
    for (std::size_t i = from; i < end; ++i) {
      if ((*first_)[static_cast<unsigned char>(text[i])]) return true;
    }
    return false;
  }
  const std::string& pattern() const { return pattern_; }

 private:
  Regex() = default;
  OnigRegex reg_ = nullptr;
  std::string pattern_;
  bool anchored_ = false;
  std::optional<ByteSet> first_;
};

}  // namespace syntax::grammar
