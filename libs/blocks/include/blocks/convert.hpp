// Turning a text block into another kind while keeping its words.
//
// Only paragraphs, headings, quotes, callouts, task items and list items
// convert. The block is taken apart into its plain lines, without the
// markers of its old kind, and written in the syntax of the target; the
// new text uses line feeds, and the text around the block stays as it was.
// Pure: reads the text, returns an `Edited` or an `Error`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "blocks/error.hpp"

namespace blocks::convert {

namespace target {
struct Paragraph {};
struct Heading {
  std::uint8_t level = 1;
};
struct Quote {};
struct Task {};
struct Bullet {};
struct Numbered {};
struct Callout {
  std::string kind;  // written as given, not checked against the known kinds
};
}  // namespace target

using Target = std::variant<target::Paragraph, target::Heading, target::Quote, target::Task, target::Bullet,
                            target::Numbered, target::Callout>;

// A block taken apart.
struct Parts {
  std::string indent;              // leading whitespace of an item's first line
  std::vector<std::string> lines;  // the text lines without the kind's markers
  std::string tail;                // an item's later lines, after a line feed, as they stand
  bool checked = false;
  bool from_item = false;
};

// One quote level removed: leading whitespace, one `>`, then one space.
std::string_view unquote(std::string_view line);

// The block at `index` in the syntax of `target`; the caret goes to the end
// of the new text.
std::expected<Edited, Error> turn_into(std::string_view text, std::size_t index, const Target& target);

}  // namespace blocks::convert
