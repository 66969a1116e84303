// The line scanners: callouts, block ids, wiki links, embeds, tags and
// highlights, found line by line outside the protected ranges.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "markdown/document.hpp"
#include "markdown/scanning/math_scan.hpp"

namespace markdown::scanning::scan {

// Where a line's content begins behind at most 64 quote and list markers.
// Returns line_start when line_end lies beyond the text or an offset is off
// a character boundary.
std::size_t content_start(std::string_view text, std::size_t line_start, std::size_t line_end);

// The line pass over the whole text, skipping `protected_ranges`.
std::vector<Item> line_pass(std::string_view text, const math_scan::Covered& protected_ranges);

}  // namespace markdown::scanning::scan
