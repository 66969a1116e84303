/*
 * Keeps the vault's bookmarks as one JSON list in a file. Adding and removing both load the whole
 * list through Session::bookmarks, change it in memory and write it all back through
 * Session::save_bookmarks. Loading checks every entry as well as the limits, so the editing
 * functions start from a valid list without repeats. A bookmark is identified by its path and
 * heading together; the title is only a label.
 */
#include "vault/bookmarks.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "convert.hpp"
#include "engine/vault/session.hpp"
#include "json/document.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "text/unicode.hpp"

namespace engine::vault::bookmarks {

using error::Error;

namespace {

constexpr std::string_view kBadLabel = "bookmark heading/title must be nonblank, NUL-free and at most 1024 bytes";
constexpr std::string_view kDuplicate = "duplicate bookmark target";
constexpr std::string_view kTooMany = "too many bookmarks";
constexpr std::string_view kTooLarge = "bookmarks exceed the byte limit";
// An array of objects of strings: anything deeper is a type error anyway.
constexpr std::size_t kMaxDepth = 8;

// An absent label is fine, but one that is present must say something: an empty or all-blank text
// is refused.
bool label_ok(const std::optional<std::string>& label) {
  if (!label) return true;
  if (label->size() > kMaxLabelBytes) return false;
  if (label->find('\0') != std::string::npos) return false;
  return !text::trim(*label).empty();
}

// An absent label is written as null instead of being left out, so each entry has the same three
// keys.
json::OrderedValue optional_json(const std::optional<std::string>& s) {
  return s ? json::OrderedValue(*s) : json::OrderedValue(nullptr);
}

}  // namespace

std::string encode(const std::vector<Bookmark>& list) {
  json::OrderedValue array = json::OrderedValue::array();
  for (const auto& b : list) {
    json::OrderedValue entry = json::OrderedValue::object();
    entry["path"] = b.path;
    entry["heading"] = optional_json(b.heading);
    entry["title"] = optional_json(b.title);
    array.push_back(std::move(entry));
  }
  auto written = json::write_pretty(array);
  // Entries come from checked texts; a text that is not UTF-8 cannot be
  // written and leaves an empty result, which the caller refuses.
  return written ? std::move(*written) : std::string();
}

// Checks the shape only: a list of objects with a path, optional labels and no unknown fields.
// Limits, targets and repeats are left to Session::bookmarks. An error in one element discards the
// entries read before it.
std::expected<std::vector<Bookmark>, Error> decode(std::string_view text) {
  std::vector<Bookmark> list;
  auto read = json::read_text(text, kMaxDepth, [&](const json::View& root) -> json::ReadResult {
    return json::read_list(root, [&](const json::View& element) -> json::ReadResult {
      if (element.kind() != json::Kind::Object) return std::unexpected(json::invalid_type(element, "struct Bookmark"));
      Bookmark b;
      auto r = json::read_record(element, "Bookmark",
                                 {json::required("path", b.path), json::defaulted("heading", b.heading),
                                  json::defaulted("title", b.title)},
                                 json::UnknownFields::Refuse);
      // The field descriptions above refer to the members of `b`, so it is moved only after the
      // record has been read.
      if (r) list.push_back(std::move(b));
      return r;
    });
  });
  if (!read) return std::unexpected(Error::settings("invalid bookmarks: " + read.error().text()));
  return list;
}

// Two absent headings are equal, and an absent heading differs from any present one, so one file
// can be bookmarked both with and without a heading.
bool same_target(const Bookmark& a, const Bookmark& b) { return a.path == b.path && a.heading == b.heading; }

// Gives the index of the later entry of the first repeat: for the targets A, B, A, B the answer is
// 2.
std::optional<std::size_t> first_repeat(const std::vector<Bookmark>& list) {
  // At most 1024 entries: the quadratic scan stays small.
  for (std::size_t i = 1; i < list.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (same_target(list[i], list[j])) return i;
    }
  }
  return std::nullopt;
}

// Returns true when the bookmark was added and false when its target is already listed. In the
// second case nothing is written, so a different title does not replace the stored one.
std::expected<bool, Error> add_bookmark(session::Session& s, std::string_view path,
                                        const std::optional<std::string>& heading,
                                        const std::optional<std::string>& title) {
  if (s.read_only()) return std::unexpected(Error::read_only());
  if (auto ok = s.validate_bookmark_target(path, heading, title); !ok) return std::unexpected(ok.error());
  auto resolved = s.vault.resolve(path);
  if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted. A folder, or a path that
  // cannot be examined, is reported as not found.
  if (::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(Error::not_found(fmt::format("`{}` is not a vault file", path)));
  }
  auto list = s.bookmarks();
  if (!list) return std::unexpected(list.error());
  Bookmark added{std::string(path), heading, title};
  for (const auto& b : *list) {
    if (same_target(b, added)) return false;
  }
  // Tested after the search for a repeat, so adding an existing target to a full list gives false
  // and not an error.
  if (list->size() >= kMaxEntries) return std::unexpected(Error::settings(kTooMany));
  list->push_back(std::move(added));
  if (auto saved = s.save_bookmarks(*list); !saved) return std::unexpected(saved.error());
  return true;
}

// Does not ask whether the file still exists, so the bookmark of a deleted file can be removed.
// The path must still pass validation.
std::expected<bool, Error> remove_bookmark(session::Session& s, std::string_view path,
                                           const std::optional<std::string>& heading) {
  if (s.read_only()) return std::unexpected(Error::read_only());
  if (auto ok = s.validate_bookmark_target(path, heading, std::nullopt); !ok) return std::unexpected(ok.error());
  auto list = s.bookmarks();
  if (!list) return std::unexpected(list.error());
  const std::size_t before = list->size();
  std::erase_if(*list, [&](const Bookmark& b) { return b.path == path && b.heading == heading; });
  // Nothing matched, so the file is left untouched.
  if (list->size() == before) return false;
  if (auto saved = s.save_bookmarks(*list); !saved) return std::unexpected(saved.error());
  return true;
}

}  // namespace engine::vault::bookmarks

namespace engine::vault::session {

using error::Error;
using bookmarks::Bookmark;

// Loads and checks the stored list; a missing file is an empty list. One invalid or repeated entry
// fails the whole load, and with it any add or remove, so a bad file is not overwritten by an
// edit.
std::expected<std::vector<Bookmark>, Error> Session::bookmarks() const {
  auto resolved = vault.resolve(bookmarks::kFile);
  if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
  // The size is looked at before anything is read, so an oversized file
  // costs no read.
  struct stat st {};
  if (::stat(resolved->c_str(), &st) != 0) {
    // Other stat errors fall through to the read below, which reports its own failure.
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<Bookmark>{};
  } else if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > bookmarks::kMaxBytes) {
    return std::unexpected(Error::settings(bookmarks::kTooLarge));
  }
  auto text = vault.read(bookmarks::kFile);
  if (!text) {
    // The file can disappear between the stat and the read; that also counts as an empty list.
    if (text.error().is_missing()) return std::vector<Bookmark>{};
    return std::unexpected(error::from_vault(std::move(text.error())));
  }
  // Checked again on the text itself, since the file may have grown after the stat, or the stat
  // may have given no usable size.
  if (text->size() > bookmarks::kMaxBytes) return std::unexpected(Error::settings(bookmarks::kTooLarge));
  auto list = bookmarks::decode(*text);
  if (!list) return std::unexpected(list.error());
  if (list->size() > bookmarks::kMaxEntries) return std::unexpected(Error::settings(bookmarks::kTooMany));
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Bookmark& b = (*list)[i];
    if (auto ok = validate_bookmark_target(b.path, b.heading, b.title); !ok) return std::unexpected(ok.error());
    // Compares only with earlier entries, so each pair is looked at once.
    for (std::size_t j = 0; j < i; ++j) {
      if (bookmarks::same_target(b, (*list)[j])) return std::unexpected(Error::settings(bookmarks::kDuplicate));
    }
  }
  return list;
}

// Shared by loading, adding and removing, so that one rule decides what a valid entry is. The
// path's form is checked before it is resolved, and the labels come last. Whether the file exists
// is not examined here.
std::expected<void, Error> Session::validate_bookmark_target(std::string_view path,
                                                             const std::optional<std::string>& heading,
                                                             const std::optional<std::string>& title) const {
  if (path.size() > bookmarks::kMaxPathBytes || path.find('\\') != std::string_view::npos) {
    return std::unexpected(Error::invalid_path(path));
  }
  std::string_view first;
  std::size_t pos = 0;
  while (true) {
    const std::size_t slash = path.find('/', pos);
    const std::string_view piece = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    // An empty piece covers several forms at once: an empty path, `/a`, `a/` and `a//b` all
    // produce one.
    if (piece.empty() || piece == "." || piece == "..") return std::unexpected(Error::invalid_path(path));
    // `pos` is 0 only in the first round, since each later piece starts after a slash.
    if (pos == 0) first = piece;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  // Compares the first piece only: `.obsidian/x` is reserved, while `a/.obsidian` passes this
  // test.
  if (first == ".obsidian" || first == ".vellumtide") return std::unexpected(Error::reserved(path));
  if (auto resolved = vault.resolve(path); !resolved) {
    return std::unexpected(error::from_vault(std::move(resolved.error())));
  }
  if (!bookmarks::label_ok(heading) || !bookmarks::label_ok(title)) {
    return std::unexpected(Error::settings(bookmarks::kBadLabel));
  }
  return {};
}

std::expected<void, Error> Session::save_bookmarks(const std::vector<Bookmark>& list) {
  const std::string text = bookmarks::encode(list);
  // encode returns empty text when the list cannot be written. An empty list is not caught by
  // this, because it still encodes as a JSON array.
  if (text.empty() || text.size() > bookmarks::kMaxBytes) {
    return std::unexpected(Error::settings(bookmarks::kTooLarge));
  }
  if (auto saved = vault.write_private(bookmarks::kFile, text); !saved) {
    return std::unexpected(error::from_vault(std::move(saved.error())));
  }
  return {};
}

}  // namespace engine::vault::session
