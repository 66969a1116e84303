// An edit buffer: one note held open in memory with its undo and redo
// history. Edits are byte ranges checked against the parsed note text; a
// failed edit leaves the buffer exactly as it was.
//
// Bounds: an edit may leave at most 52,428,800 bytes of text; the history
// keeps at most 1000 steps and at most 256 MiB of removed plus inserted
// text (undo and redo together), the oldest undo steps dropped first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <string_view>

#include "engine/error.hpp"

namespace engine::vault::buffers {

inline constexpr std::size_t kMaxBufferBytes = 52428800;
inline constexpr std::size_t kMaxSteps = 1000;
inline constexpr std::size_t kMaxHistoryBytes = std::size_t{256} << 20;

struct Edit {
  std::string removed;
  std::string inserted;
  std::size_t at = 0;
  bool operator==(const Edit&) const = default;
};

// `text` with `length` bytes from `offset` replaced by `inserted`; the
// range is checked like every other text edit (`InvalidRange`).
std::expected<std::string, error::Error> splice(std::string_view text, std::size_t offset, std::size_t length,
                                                std::string_view inserted);

class Buffer {
 public:
  Buffer() = default;
  Buffer(std::string path, std::string text) : path(std::move(path)), text(text), saved(std::move(text)) {}

  std::string path;
  std::string text;
  std::string saved;
  std::deque<Edit> undo_steps;  // oldest first
  std::deque<Edit> redo_steps;  // most recently undone last

  std::expected<void, error::Error> apply(std::size_t start, std::size_t end, std::string_view inserted);
  std::expected<bool, error::Error> undo();
  std::expected<bool, error::Error> redo();
  void reset(std::string new_text);
  bool is_dirty() const { return text != saved; }
  // Bytes of removed and inserted text kept by both histories.
  std::size_t history_bytes() const { return history_bytes_; }

 private:
  std::size_t history_bytes_ = 0;
};

}  // namespace engine::vault::buffers
