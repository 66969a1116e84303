// A note cut into a flat list of blocks by a line classifier (not a
// CommonMark block parser). Blocks never overlap and lie on line boundaries;
// the only failure is a text over the 2 MiB cap, checked before anything is
// parsed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "markdown/document.hpp"
#include "pdf/error.hpp"

namespace pdf::layout::scan {

inline constexpr std::size_t kMaxNoteBytes = 2097152;

enum class Task : std::uint8_t { None, Unchecked, Checked };

struct ListItem {
  std::optional<std::uint64_t> number;
  std::size_t depth = 0;
  std::size_t text_start = 0, end = 0;
  Task task = Task::None;
};

struct ListMarker {
  std::optional<std::uint64_t> number;
  std::size_t marker_len = 0;
  Task task = Task::None;
  std::size_t content_offset = 0;
};

struct Properties {};
struct Heading { std::uint8_t level = 1; std::size_t start = 0, end = 0; };
struct Paragraph { std::size_t start = 0, end = 0; };
struct Fence { std::size_t start = 0, end = 0; };
struct IndentedCode { std::size_t start = 0, end = 0; };
struct List { std::vector<ListItem> items; };
struct Table { bool has_header = false; std::size_t start = 0, end = 0; };
struct Quote {
  std::optional<std::pair<markdown::scanning::callouts::CalloutKind, std::string>> callout;
  std::size_t start = 0, end = 0;
};
struct Rule {};
struct FootnoteDef { std::string label; std::size_t start = 0, end = 0; };

using Block = std::variant<Properties, Heading, Paragraph, Fence, IndentedCode, List, Table, Quote, Rule, FootnoteDef>;

struct Scan {
  markdown::Document doc;
  std::vector<Block> blocks;
};

std::expected<Scan, error::Error> scan(std::string_view text, bool include_properties);

std::optional<ListMarker> list_marker(std::string_view trimmed);
std::optional<std::string> footnote_def(std::string_view trimmed);
bool is_rule(std::string_view trimmed);

}  // namespace pdf::layout::scan
