// The inline text model (`Style`, `Piece`) and the laid-out flow that
// pagination cuts into pages (`Slot`, `Panel`). Lengths are points held as
// 32-bit floats; nothing in the flow knows about pages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fonts/face_set.hpp"

namespace pdf::layout {

using fonts::FontRole;

struct Style {
  std::optional<std::string> link;
  float size = 11;
  bool oblique = false, muted = false, strike = false, highlight = false, code = false;
  FontRole role = FontRole::Regular;
  bool operator==(const Style&) const = default;
};

struct Piece {
  std::string text;
  Style style;
  float gap_after = 0;
};

enum class PanelStyle : std::uint8_t { Code = 0, Quote = 1, Callout = 2, Placeholder = 3, TableRow = 4 };

struct Panel {
  std::uint64_t callout = 0;  // 0 none, 1 Note .. 13 Quote, 14 any other type
  std::uint32_t group = 0;
  PanelStyle style = PanelStyle::Code;
  bool keep_together = false;
};

struct Line {
  std::vector<Piece> pieces;
  std::optional<Panel> panel;
  float x = 0, gap_before = 0, height = 0;
  bool centred = false;
  std::uint8_t checkbox = 2;  // 0 unchecked, 1 checked, 2 none
};

struct Image {
  std::string name;  // "X" + 1-based number
  std::size_t image = 0;
  float width = 0, height = 0, gap_before = 0;
};

struct Rule {};

struct Slot {
  std::variant<Line, Image, Rule> value;
  std::uint32_t block = 0;
  bool keep_with_next = false;

  // gap_before + height; 12 for a rule.
  float space() const;
  const Line* line() const { return std::get_if<Line>(&value); }
};

}  // namespace pdf::layout
