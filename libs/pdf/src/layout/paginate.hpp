// Cutting the flow into pages of a fixed available height: headings are not
// left at a page's bottom, a block does not leave one line alone there, and a
// keep-together group (a table, a placeholder) that fits on a page is never
// split. Every page gets at least one slot; at most 2,000 pages.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "layout/flow.hpp"
#include "pdf/error.hpp"

namespace pdf::layout::paginate {

struct Placement {
  std::uint64_t slot = 0;
  float top = 0, bottom = 0;
};

struct Page {
  std::vector<Placement> entries;
  float used = 0;
};

std::expected<std::vector<Page>, error::Error> paginate(const std::vector<Slot>& slots, float available);

}  // namespace pdf::layout::paginate
