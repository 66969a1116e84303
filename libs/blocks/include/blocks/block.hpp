// The top-level blocks of a note, as the block commands see them.
//
// A `Block` is one top-level block: its kind with the kind's small datum,
// the byte range it covers and the byte range of its own text. Both ranges
// are half-open byte ranges into the UTF-8 text that was parsed, start <= end,
// on character boundaries, with `text_range` inside `range`. A range ends
// where the content of its last line ends (the line break after it is
// outside), except for the frontmatter, which ends after its closing line's
// line break. Blocks come in text order and never overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

namespace blocks {

struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

namespace kind {
struct Paragraph {
  bool operator==(const Paragraph&) const = default;
};
struct Heading {
  std::uint8_t level = 1;  // 1 to 6
  bool operator==(const Heading&) const = default;
};
struct Quote {
  bool operator==(const Quote&) const = default;
};
struct Callout {
  bool operator==(const Callout&) const = default;
};
struct TaskItem {
  bool checked = false;
  bool operator==(const TaskItem&) const = default;
};
struct ListItem {
  bool ordered = false;
  bool operator==(const ListItem&) const = default;
};
struct Table {
  bool operator==(const Table&) const = default;
};
struct CodeFence {
  bool operator==(const CodeFence&) const = default;
};
struct Divider {
  bool operator==(const Divider&) const = default;
};
struct Frontmatter {
  bool operator==(const Frontmatter&) const = default;
};
struct Embed {
  bool operator==(const Embed&) const = default;
};
}  // namespace kind

using BlockKind = std::variant<kind::Paragraph, kind::Heading, kind::Quote, kind::Callout, kind::TaskItem,
                               kind::ListItem, kind::Table, kind::CodeFence, kind::Divider, kind::Frontmatter,
                               kind::Embed>;

// The kind's name as block listings show it ("Paragraph", "Heading", ...).
std::string_view kind_name(const BlockKind& kind);

struct Block {
  BlockKind kind;
  Range range;
  Range text_range;
  bool operator==(const Block&) const = default;
};

}  // namespace blocks
