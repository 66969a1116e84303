/*
 * Keeps the editable copies of notes that a session holds in `buffers`, from opening to saving. A
 * buffer pairs its current text with `saved`, the text it last shared with the disk, and a save
 * goes ahead only while the file still equals `saved`. Opening stores a buffer under the path
 * `note_path` returns, while the lookups and the save only trim the path they are given.
 */
#include <algorithm>

#include <fmt/format.h>

#include "convert.hpp"
#include "engine/vault/session.hpp"
#include "text/unicode.hpp"

namespace engine::vault::session {

using error::Error;

const buffers::Buffer* Session::buffer(std::string_view path) const {
  auto it = buffers.find(text::trim(path));
  return it == buffers.end() ? nullptr : &it->second;
}

std::expected<buffers::Buffer*, Error> Session::buffer_mut(std::string_view path) {
  const std::string_view trimmed = text::trim(path);
  auto it = buffers.find(trimmed);
  if (it == buffers.end()) return std::unexpected(Error::no_buffer(trimmed));
  return &it->second;
}

std::expected<buffers::Buffer*, Error> Session::open_buffer(std::string_view path) {
  auto p = note_path(path);
  if (!p) return std::unexpected(p.error());
  // A note still waiting for the scan leaves the queue and is indexed now, so the scan does not
  // come to it a second time.
  if (auto q = std::find(scan.queue.begin(), scan.queue.end(), *p); q != scan.queue.end()) {
    scan.queue.erase(q);
    index_queued(*p);
  }
  // A note already open keeps its buffer, unsaved edits included; the disk is not read again.
  if (auto it = buffers.find(*p); it != buffers.end()) return &it->second;
  auto text = read_text(*p);
  if (!text) return std::unexpected(text.error());
  auto [it, inserted] = buffers.emplace(*p, buffers::Buffer(*p, std::move(*text)));
  return &it->second;
}

std::expected<bool, Error> Session::save_buffer(std::string_view path) {
  const std::string trimmed(text::trim(path));
  auto it = buffers.find(trimmed);
  if (it == buffers.end()) return std::unexpected(Error::no_buffer(trimmed));
  buffers::Buffer& b = it->second;
  // Never overwrite a note that changed on disk since the buffer last
  // matched it: the outside text would be lost.
  auto on_disk = vault.read(b.path);
  // A note deleted outside counts as a conflict too; other read errors are passed on as they are.
  if (!on_disk) {
    auto& e = on_disk.error();
    if (!e.is_missing()) {
      return std::unexpected(error::from_vault(std::move(e)));
    }
    return std::unexpected(Error::conflict(b.path));
  }
  if (*on_disk != b.saved) return std::unexpected(Error::conflict(b.path));
  if (config.lint.enabled && config.lint.fix_on_save) lint_fixes_on_save(trimmed);
  // The fixes may have touched the buffer map: look the buffer up again.
  it = buffers.find(trimmed);
  if (it == buffers.end()) return std::unexpected(Error::no_buffer(trimmed));
  auto changed = write_file(it->second.path, it->second.text);
  if (!changed) return std::unexpected(changed.error());
  // `saved` moves on only after a successful write, so after a failed one the next save still
  // compares the file with the older text.
  if (auto again = buffers.find(trimmed); again != buffers.end()) again->second.saved = again->second.text;
  return *changed;
}

}  // namespace engine::vault::session
