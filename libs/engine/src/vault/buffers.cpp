/*
 * Edits note text by byte range and refuses a range that is reversed, runs past the end or cuts a
 * UTF-8 character. Buffer::apply changes the text in place and records what it removed and
 * inserted; undo and redo swap those two strings back through splice. A step moves between the
 * undo and redo lists without leaving history_bytes_, which counts both lists together. Whatever
 * drops a step must also take its bytes off that total, because apply trims the history by it.
 */
#include "engine/vault/buffers.hpp"

#include <fmt/format.h>

#include "markdown/error.hpp"
#include "text/utf8.hpp"

namespace engine::vault::buffers {

namespace {

// The same checks, in the same order and with the same texts, as replacing
// a range of the parsed note; done directly so that an edit does not cost a
// parse of the whole note.
std::expected<void, error::Error> check_range(std::string_view text, std::size_t start, std::size_t end) {
  using markdown::error::Error;
  if (start > end || end > text.size()) {
    return std::unexpected(error::Error::invalid_range(Error::bad_range(start, end, text.size()).message()));
  }
  if (!text::is_char_boundary(text, start)) {
    return std::unexpected(error::Error::invalid_range(Error::not_char_boundary(start).message()));
  }
  if (!text::is_char_boundary(text, end)) {
    return std::unexpected(error::Error::invalid_range(Error::not_char_boundary(end).message()));
  }
  return {};
}

// The range must have passed check_range: with end before start the unsigned subtraction would
// wrap.
std::string replaced(std::string_view text, std::size_t start, std::size_t end, std::string_view inserted) {
  std::string out;
  out.reserve(text.size() - (end - start) + inserted.size());
  out.append(text.substr(0, start));
  out.append(inserted);
  out.append(text.substr(end));
  return out;
}

}  // namespace

std::expected<std::string, error::Error> splice(std::string_view text, std::size_t offset, std::size_t length,
                                                std::string_view inserted) {
  // Tested by subtraction because the sum itself would wrap: offset 8 with length SIZE_MAX - 3
  // would come to 4.
  if (length > SIZE_MAX - offset) {
    return std::unexpected(error::Error::invalid_range(fmt::format("offset {} + {} overflows", offset, length)));
  }
  if (auto ok = check_range(text, offset, offset + length); !ok) return std::unexpected(ok.error());
  return replaced(text, offset, offset + length, inserted);
}

std::expected<void, error::Error> Buffer::apply(std::size_t start, std::size_t end, std::string_view inserted) {
  if (auto ok = check_range(text, start, end); !ok) return std::unexpected(ok.error());
  // Ten bytes with 2 to 5 replaced by four bytes give 10 - 3 + 4 = 11. The limit is tested before
  // anything changes, so a refused edit leaves text and history alone.
  const std::size_t new_size = text.size() - (end - start) + inserted.size();
  if (new_size > kMaxBufferBytes) {
    return std::unexpected(error::Error::buffer_too_large(path, new_size, kMaxBufferBytes));
  }
  // The removed bytes are copied out now, as the replace below overwrites them.
  Edit step{std::string(text.substr(start, end - start)), std::string(inserted), start};
  // In place: a small edit of a large buffer moves at most the tail and
  // allocates nothing new.
  text.replace(start, end - start, inserted);
  if (undo_steps.size() >= kMaxSteps) {
    history_bytes_ -= undo_steps.front().removed.size() + undo_steps.front().inserted.size();
    undo_steps.pop_front();
  }
  // Redo steps hold offsets into the text before this edit, so they go, and their bytes leave the
  // total first.
  for (const auto& e : redo_steps) history_bytes_ -= e.removed.size() + e.inserted.size();
  redo_steps.clear();
  history_bytes_ += step.removed.size() + step.inserted.size();
  undo_steps.push_back(std::move(step));
  // Oldest edits go first; the newest step always stays undoable.
  while (history_bytes_ > kMaxHistoryBytes && undo_steps.size() > 1) {
    history_bytes_ -= undo_steps.front().removed.size() + undo_steps.front().inserted.size();
    undo_steps.pop_front();
  }
  return {};
}

// A step that turned "ab" into "xyz" at 4 is undone by replacing three bytes at 4 with "ab". False
// means there was nothing to undo.
std::expected<bool, error::Error> Buffer::undo() {
  if (undo_steps.empty()) return false;
  Edit step = std::move(undo_steps.back());
  undo_steps.pop_back();
  auto next = splice(text, step.at, step.inserted.size(), step.removed);
  // A step that does not fit the text is dropped, not put back, so its bytes leave the total.
  if (!next) {
    history_bytes_ -= step.removed.size() + step.inserted.size();
    return std::unexpected(next.error());
  }
  text = std::move(*next);
  redo_steps.push_back(std::move(step));
  return true;
}

std::expected<bool, error::Error> Buffer::redo() {
  if (redo_steps.empty()) return false;
  Edit step = std::move(redo_steps.back());
  redo_steps.pop_back();
  auto next = splice(text, step.at, step.removed.size(), step.inserted);
  if (!next) {
    history_bytes_ -= step.removed.size() + step.inserted.size();
    return std::unexpected(next.error());
  }
  text = std::move(*next);
  undo_steps.push_back(std::move(step));
  return true;
}

// `saved` takes its copy before the move gives new_text away.
void Buffer::reset(std::string new_text) {
  saved = new_text;
  text = std::move(new_text);
  undo_steps.clear();
  redo_steps.clear();
  history_bytes_ = 0;
}

}  // namespace engine::vault::buffers
