/*
 * Builds edited copies of a document held as text, leaving the input as it was. The block
 * operations parse the text afresh, turn a block index into byte ranges and pass one replacement
 * to splice, which checks the range and assembles the result. Refusals come back as Error values.
 * An index is tied to the text it was counted in, so chained edits must use the returned text.
 */
#include "blocks/ops.hpp"

#include "blocks/parse.hpp"
#include "text/utf8.hpp"

namespace blocks {

std::expected<Edited, Error> splice(std::string_view old, std::size_t start, std::size_t end, std::string inserted,
                                    std::size_t caret) {
  // The order matters: the size checks keep the boundary tests and substr within old. An empty
  // range at old.size() passes, which is how text is appended.
  if (start > end || end > old.size() || !text::is_char_boundary(old, start) || !text::is_char_boundary(old, end)) {
    return std::unexpected(Error::not_char_boundary(start, end));
  }
  std::string out;
  out.reserve(old.size() - (end - start) + inserted.size());
  out.append(old.substr(0, start));
  out.append(inserted);
  out.append(old.substr(end));
  return Edited{std::move(out), Range{start, end}, std::move(inserted), caret};
}

}  // namespace blocks

namespace blocks::ops {

namespace {

bool is_frontmatter(const Block& b) { return std::holds_alternative<kind::Frontmatter>(b.kind); }
bool is_item(const Block& b) {
  return std::holds_alternative<kind::ListItem>(b.kind) || std::holds_alternative<kind::TaskItem>(b.kind);
}
std::string_view over(std::string_view text, Range r) { return text.substr(r.start, r.end - r.start); }

}  // namespace

std::expected<Edited, Error> move_block(std::string_view text, std::size_t index, Direction direction) {
  // Checked before parsing so that index - 1 below cannot wrap; an empty text therefore reports no
  // neighbour here, not a missing block.
  if (direction == Direction::Up && index == 0) return std::unexpected(Error::no_neighbour());
  const auto all = parse::parse_blocks(text);
  if (index >= all.size()) return std::unexpected(Error::no_block(index));
  const std::size_t first = direction == Direction::Up ? index - 1 : index;
  if (first + 1 >= all.size()) return std::unexpected(Error::no_neighbour());
  const Block& upper = all[first];
  const Block& lower = all[first + 1];
  if (is_frontmatter(upper) || is_frontmatter(lower)) return std::unexpected(Error::refused("frontmatter cannot move"));
  std::string swapped;
  swapped.reserve(lower.range.end - upper.range.start);
  swapped.append(over(text, lower.range));
  // The gap between the two blocks keeps its place, so separators survive the swap.
  swapped.append(over(text, Range{upper.range.end, lower.range.start}));
  swapped.append(over(text, upper.range));
  // The caret follows the moved block. Moving A down in "A\n\nB" gives 0 + (4 - 1) = 3, where A
  // starts in "B\n\nA".
  const std::size_t caret = direction == Direction::Up
                                ? upper.range.start
                                : upper.range.start + (lower.range.end - upper.range.end);
  return splice(text, upper.range.start, lower.range.end, std::move(swapped), caret);
}

std::expected<Edited, Error> delete_block(std::string_view text, std::size_t index) {
  const auto all = parse::parse_blocks(text);
  if (index >= all.size()) return std::unexpected(Error::no_block(index));
  Range cut = all[index].range;
  // The gap after the block goes with it; the last block takes the gap before it instead, leaving
  // a trailing newline alone.
  if (index + 1 < all.size()) cut.end = all[index + 1].range.start;
  else if (index > 0) cut.start = all[index - 1].range.end;
  return splice(text, cut.start, cut.end, std::string(), cut.start);
}

std::expected<Edited, Error> duplicate_block(std::string_view text, std::size_t index) {
  const auto all = parse::parse_blocks(text);
  if (index >= all.size()) return std::unexpected(Error::no_block(index));
  const Block& b = all[index];
  if (is_frontmatter(b)) return std::unexpected(Error::refused("frontmatter cannot be duplicated"));
  // Items may sit on adjacent lines, but two paragraphs without a blank line between them would
  // parse as one.
  const std::string_view separator = is_item(b) ? "\n" : "\n\n";
  std::string copy;
  copy.reserve(separator.size() + (b.range.end - b.range.start));
  copy.append(separator);
  copy.append(over(text, b.range));
  return splice(text, b.range.end, b.range.end, std::move(copy), b.range.end + separator.size());
}

}  // namespace blocks::ops
