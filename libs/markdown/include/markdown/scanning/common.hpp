// Small pieces the note scanners share: byte ranges and the clean-up of
// overlapping math items.
#pragma once

#include <cstddef>
#include <vector>

#include "markdown/document.hpp"

namespace markdown::scanning {

// A half-open byte range [start, end).
struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

namespace common {

// In items sorted by (start, end): drops every Math item that starts before
// the end of the last Math item kept before it. Other items stay.
void dedupe_math(std::vector<Item>& items);

}  // namespace common
}  // namespace markdown::scanning
