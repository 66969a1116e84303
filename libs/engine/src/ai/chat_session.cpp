// The session's chat transcript operations: parts listed from the chat
// folder, read through the vault's size-limited read and written whole
// through its private atomic write.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "atomic/fs.hpp"
#include "vault/spread.hpp"
#include "convert.hpp"
#include "engine/vault/session.hpp"
#include "text/utf8.hpp"
#include "vault/read.hpp"

namespace engine::vault::session {

namespace chat = ai::assistant_chat;
using error::Error;

namespace {

bool missing(const ::vault::Error& e) {
  return e.kind == ::vault::ErrorKind::Io && (e.os_code() == ENOENT || e.os_code() == ENOTDIR);
}

// A part replaced by its rewrite is freed when its last reference goes, and
// freeing 8 MiB of pages and blocks takes longer than the rest of the append
// but for the sync. The old part, held open across its replacement, is let
// go on a thread of its own so that the append does not wait for it.
void let_go(quarn_atomic::File old) {
  try {
    std::thread([f = std::move(old)]() mutable { f.close(); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: it is let go here, as the handle goes.
  }
}

// The failure of an append to a part that is there but cannot be read.
Error unreadable(std::string_view path, const ::vault::Error& e) {
  const std::string why = e.kind == ::vault::ErrorKind::Io ? std::strerror(e.os_code()) : e.message();
  return Error::chat(fmt::format("`{}` cannot be read: {}", path, why));
}

Error no_transcript(std::string_view id) { return Error::not_found(fmt::format("no chat transcript for `{}`", id)); }

// The first `limit` characters of valid UTF-8.
std::string first_chars(std::string_view s, std::size_t limit) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < limit; ++n) i += std::max<std::size_t>(1, text::decode_at(s, i).len);
  return std::string(s.substr(0, i));
}

// The names of the chat folder that `keep` accepts as they are on disk.
template <class Keep>
std::vector<std::string> chat_names(const ::vault::Vault& vault, Keep keep) {
  std::vector<std::string> out;
  auto folder = vault.resolve(chat::kChatFolder);
  if (!folder) return out;
  DIR* dir = ::opendir(folder->c_str());
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !keep(name)) continue;
    out.push_back(text::decode_lossy(name));
  }
  ::closedir(dir);
  return out;
}

// The file names that can bear on which parts are a session's: those that
// begin with its id, and the first parts of the sessions whose ids the id
// continues after a dash, which decide whether `{id}.jsonl` is a later part
// of one of them (see `parse_part_name`). Ids are ASCII, so a name bears on
// them alike before and after it is decoded.
class BearsOnParts {
 public:
  explicit BearsOnParts(std::string_view id) : id_(id) {
    for (auto dash = id.find('-'); dash != std::string_view::npos; dash = id.find('-', dash + 1)) {
      first_parts_.push_back(chat::part_path(id.substr(0, dash), 1).substr(chat::kChatFolder.size() + 1));
    }
  }
  bool operator()(std::string_view name) const {
    return name.starts_with(id_) || std::find(first_parts_.begin(), first_parts_.end(), name) != first_parts_.end();
  }

 private:
  std::string_view id_;
  std::vector<std::string> first_parts_;
};

}  // namespace

std::vector<std::string> Session::chat_files() const {
  return chat_names(vault, [](std::string_view) { return true; });
}

std::vector<std::uint64_t> Session::chat_part_ids(std::string_view id) const {
  std::vector<std::uint64_t> parts;
  if (!chat::is_valid_session_id(id)) return parts;
  // A folder of many sessions is passed over but for the names that can
  // bear on this one's parts.
  const auto files = chat_names(vault, BearsOnParts(id));
  const auto stems = chat::stems_of(files);
  for (const auto& f : files) {
    if (auto p = chat::parse_part_name(f, stems); p && p->session == id) parts.push_back(p->part);
  }
  std::sort(parts.begin(), parts.end());
  return parts;
}

std::optional<std::string> Session::chat_bytes(std::string_view id, std::uint64_t part) const {
  auto bytes = vault.read(chat::part_path(id, part));
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::expected<void, Error> Session::chat_append(std::string_view id, const chat::ChatLine& line) {
  if (!chat::is_valid_session_id(id)) {
    return std::unexpected(
        Error::chat(fmt::format("`{}` is not a chat session id: use 1..=64 of a-z, 0-9 and `-`", id)));
  }
  auto written = json::write_compact(line.to_value());
  if (!written) return std::unexpected(Error::chat(written.error().message));
  std::string stored = std::move(*written);
  if (stored.size() >= chat::kMaxPartBytes) {
    return std::unexpected(Error::chat(fmt::format("one chat line may hold {} bytes at most", chat::kMaxPartBytes)));
  }
  stored.push_back('\n');

  const auto parts = chat_part_ids(id);
  const std::uint64_t current = parts.empty() ? 1 : parts.back();
  const std::string path = chat::part_path(id, current);
  // Never replace a part that exists but cannot be read with the new line
  // alone.
  auto opened = vault.open_file(path);
  if (!opened && !missing(opened.error())) return std::unexpected(unreadable(path, opened.error()));
  if (opened && opened->size + stored.size() <= chat::kMaxPartBytes) {
    // The part's bytes go from file to file, the line after them.
    auto copied = vault.write_private_copy(path, *opened, stored);
    if (!copied) {
      if (copied.error().reading) return std::unexpected(unreadable(path, copied.error().error));
      return std::unexpected(error::from_vault(std::move(copied.error().error)));
    }
    let_go(std::move(opened->file));
    return {};
  }
  const std::string target = opened ? chat::part_path(id, current + 1) : path;
  auto saved = vault.write_private(target, stored);
  if (!saved) return std::unexpected(error::from_vault(std::move(saved.error())));
  return {};
}

std::expected<std::vector<chat::ChatLine>, Error> Session::chat_read(std::string_view id) const {
  const auto parts = chat_part_ids(id);
  if (parts.empty()) return std::unexpected(no_transcript(id));
  std::vector<chat::ChatLine> out;
  for (auto part : parts) {
    auto bytes = chat_bytes(id, part);
    if (!bytes) continue;
    auto lines = chat::parse_lines(*bytes);
    if (!lines) return std::unexpected(lines.error());
    if (out.empty()) {
      out = std::move(*lines);
    } else {
      std::move(lines->begin(), lines->end(), std::back_inserter(out));
    }
  }
  return out;
}

std::expected<std::vector<chat::ChatListEntry>, Error> Session::chat_list() const {
  const auto files = chat_files();
  const auto stems = chat::stems_of(files);
  auto folder = vault.resolve(chat::kChatFolder);
  // The metadata is looked up relative to the open folder: one name to find
  // per file instead of the whole path.
  const quarn_atomic::File dir(folder ? ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
  const int folder_errno = errno;
  struct Listed {
    chat::PartName name;
    const std::string* file = nullptr;
    std::uint64_t mtime = 0;
    int error = 0;  // of the look at its metadata
  };
  std::vector<Listed> listed;
  for (const auto& f : files) {
    if (auto p = chat::parse_part_name(f, stems)) listed.push_back({std::move(*p), &f});
  }
  // A large folder has thousands of files to look at: the looks, then the
  // previews, are shared among the session's workers.
  engine::vault::spread::for_each(listed.size(), workers_, [&](std::size_t i) {
    Listed& l = listed[i];
    struct stat st {};
    if (!dir.is_open()) {
      l.error = folder_errno;
    } else if (::fstatat(dir.fd(), l.file->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      l.error = errno;
    } else {
      l.mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    }
  });
  // Session id to its parts and latest modification time.
  struct Seen {
    std::vector<std::uint64_t> parts;
    std::uint64_t updated = 0;
  };
  std::map<std::string, Seen, std::less<>> sessions;
  for (auto& l : listed) {
    // A file removed between the listing and this look is no longer part of
    // the list.
    if (l.error == ENOENT && dir.is_open()) continue;
    if (l.error != 0) {
      return std::unexpected(Error::chat(folder ? std::strerror(l.error) : "the chat folder cannot be resolved"));
    }
    Seen& seen = sessions[std::move(l.name.session)];
    seen.parts.push_back(l.name.part);
    seen.updated = std::max(seen.updated, l.mtime);
  }
  // A part is read through the open folder; one that is a symbolic link
  // through the vault, which follows links that stay inside it.
  const auto preview_bytes = [&](std::string_view id, std::uint64_t part) -> std::optional<std::string> {
    const std::string path = chat::part_path(id, part);
    auto bytes = ::vault::read_file_at(dir.fd(), path.substr(chat::kChatFolder.size() + 1), path);
    if (bytes) return std::move(*bytes);
    if (bytes.error().kind == ::vault::ErrorKind::Io && bytes.error().os_code() == ELOOP) return chat_bytes(id, part);
    return std::nullopt;
  };
  std::vector<chat::ChatListEntry> rows;
  std::vector<std::vector<std::uint64_t>> parts;
  rows.reserve(sessions.size());
  parts.reserve(sessions.size());
  for (auto& [id, seen] : sessions) {
    std::sort(seen.parts.begin(), seen.parts.end());
    rows.push_back({id, "", seen.updated});
    parts.push_back(std::move(seen.parts));
  }
  engine::vault::spread::for_each(rows.size(), workers_, [&](std::size_t i) {
    chat::ChatListEntry& row = rows[i];
    for (auto part : parts[i]) {
      auto bytes = preview_bytes(row.id, part);
      if (!bytes) continue;
      auto lines = chat::parse_lines(*bytes);
      if (!lines) continue;
      auto user = std::find_if(lines->begin(), lines->end(),
                               [](const chat::ChatLine& l) { return l.role == chat::ChatRole::User; });
      if (user == lines->end()) continue;
      row.preview = first_chars(user->text, chat::kPreviewChars);
      break;
    }
  });
  // `rows` is in id order; the stable sort keeps it among equal times.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const chat::ChatListEntry& a, const chat::ChatListEntry& b) { return a.updated > b.updated; });
  return rows;
}

std::expected<std::size_t, Error> Session::chat_delete(std::string_view id) {
  const auto parts = chat_part_ids(id);
  if (parts.empty()) return std::unexpected(no_transcript(id));
  if (read_only()) return std::unexpected(Error::read_only());
  std::size_t removed = 0;
  for (auto part : parts) {
    const std::string path = chat::part_path(id, part);
    auto resolved = vault.resolve(path);
    if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
    if (::unlink(resolved->c_str()) != 0) {
      return std::unexpected(Error::chat(fmt::format("`{}` cannot be removed: {}", path, std::strerror(errno))));
    }
    ++removed;
  }
  return removed;
}

}  // namespace engine::vault::session
