// Table columns and rows, list markers and property values: the pieces of
// block layout that size columns, lay a row out as line slots, make the
// marker of a list item and show one frontmatter value as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout/flow.hpp"
#include "markdown/frontmatter.hpp"

namespace pdf::layout::block {
class Builder;
}

namespace pdf::layout::table {

struct Row {
  std::vector<std::string> cells;  // in column order, markup included; at most 24
  Style style;
};

std::vector<float> column_widths(block::Builder& b, const std::vector<Row>& rows, std::size_t n, float available);

void append_row(block::Builder& b, const std::vector<std::string>& cells, const std::vector<float>& widths,
                const std::vector<Style>& styles, std::uint32_t group);

}  // namespace pdf::layout::table

namespace pdf::layout::list {

std::vector<Piece> marker_pieces(std::optional<std::uint64_t> number, float size);

}  // namespace pdf::layout::list

namespace pdf::layout::properties {

std::string value_text(const markdown::frontmatter::yaml::Value& v, std::uint32_t depth);

}  // namespace pdf::layout::properties
