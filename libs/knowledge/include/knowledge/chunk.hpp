// Passages: a note cut into stretches of at most 1200 characters, each inside
// one section (one heading path) and made of whole blocks where the blocks
// are short enough. A passage is a byte range into the note on character
// boundaries; passages come in text order, never overlap, never start with
// the frontmatter and never end in white space. Only frontmatter, ATX
// headings, fenced code and blank lines are understood; everything else is
// paragraph text. Pure; fails only for a note over 4 MiB.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/error.hpp"

namespace knowledge::chunk {

inline constexpr std::size_t kMaxNoteBytes = 4194304;
inline constexpr std::size_t kMaxPassageChars = 1200;
inline constexpr std::size_t kMaxPassages = 2000;
inline constexpr std::size_t kMaxTitleChars = 120;

struct Chunk {
  std::string heading;  // titles of the enclosing headings joined by " > "; empty before the first
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

struct Chunks {
  std::vector<Chunk> chunks;
  bool truncated = false;  // the note had more than 2000 passages; the rest was not cut
};

std::expected<Chunks, error::Error> chunk(std::string_view text);

// Packs consecutive blocks of one note into passages and cuts blocks that are
// too long. Lives for one call of `chunk`.
class Packer {
 public:
  explicit Packer(std::string_view text) : text_(text) {}

  // A block from its start to the end of its last line's content.
  void block(std::size_t start, std::size_t end);
  void close();
  void set_heading(std::string heading) { heading_ = std::move(heading); }
  bool truncated() const { return truncated_; }
  Chunks finish() &&;

 private:
  void emit(std::size_t start, std::size_t end);
  void cut_long_block(std::size_t start, std::size_t end);

  std::string_view text_;
  std::optional<std::pair<std::size_t, std::size_t>> open_;
  std::size_t open_chars_ = 0;  // characters of the open passage
  std::string heading_;
  std::vector<Chunk> chunks_;
  bool truncated_ = false;
};

}  // namespace knowledge::chunk
