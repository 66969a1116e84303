/*
 * Copies a note or another file beside its source under the first free name of the form "x copy",
 * "x copy 2" and so on. Names are tried against the file system, so a file the index does not list
 * still blocks its name. A Markdown copy goes through the session's create_note, while other files
 * are copied as bytes, with the read-only check and the index update done here. The new path is
 * returned.
 */
#include "vault/duplicate.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "convert.hpp"
#include "engine/vault/session.hpp"
#include "index/reading/path.hpp"
#include "text/unicode.hpp"

namespace engine::vault::duplicate {

using error::Error;

// "a/b.md" gives "a/b copy.md" for 1 and "a/b copy 2.md" for 2. "README" gives "README copy.md",
// ".env" gives ".env copy", and "a.b/c" gives "a.b/c copy".
std::string copy_name(std::string_view source, std::size_t n) {
  const std::size_t slash = source.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = source.rfind('.');
  std::string_view stem = source;
  // A path without any dot is copied as a note; a dot in a folder name, or
  // the leading dot of a hidden name, is no extension: such a file is copied
  // beside its source without one.
  std::string extension = dot == std::string_view::npos ? ".md" : "";
  if (dot != std::string_view::npos && dot > name_start) {
    stem = source.substr(0, dot);
    extension = source.substr(dot);
  }
  if (n == 1) return fmt::format("{} copy{}", stem, extension);
  return fmt::format("{} copy {}{}", stem, n, extension);
}

std::expected<std::string, Error> duplicate_note(session::Session& s, std::string_view path) {
  const std::string_view trimmed = text::trim(path);
  auto source = session::is_markdown(trimmed) ? s.note_path(trimmed) : s.file_path(trimmed);
  if (!source) return std::unexpected(source.error());
  for (std::size_t n = 1; n <= kMaxCopies; ++n) {
    std::string candidate = copy_name(*source, n);
    // Later names are never shorter, so the search ends here instead of trying the next number.
    if (candidate.size() > vt::index::reading::path::MAX_PATH_BYTES) {
      return std::unexpected(Error::invalid_path(candidate));
    }
    auto resolved = s.vault.resolve(candidate);
    if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
    struct stat st {};
    if (::stat(resolved->c_str(), &st) == 0) continue;
    // Only a certain absence makes the name free; any other failure ends the search.
    if (errno != ENOENT && errno != ENOTDIR) {
      return std::unexpected(error::from_vault(::vault::io("stat", *resolved, errno)));
    }
    // The candidate is tested, not the source, because copy_name gives a dotless source the ending
    // ".md".
    if (session::is_markdown(candidate)) {
      auto note = s.note_path(*source);
      if (!note) return std::unexpected(note.error());
      auto text = s.read_text(*note);
      if (!text) return std::unexpected(text.error());
      if (auto created = s.create_note(candidate, *text); !created) return std::unexpected(created.error());
      return candidate;
    }
    auto bytes = s.vault.read(*source);
    if (!bytes) return std::unexpected(error::from_vault(std::move(bytes.error())));
    if (s.read_only()) return std::unexpected(Error::read_only());
    // The first resolve served only to look; writing needs the stricter form.
    auto target = s.vault.resolve_mutating(candidate);
    if (!target) return std::unexpected(error::from_vault(std::move(target.error())));
    // The index must take the path before the file is written, so that a
    // refusal leaves nothing behind.
    if (auto ok = vt::index::reading::path::validate(candidate, true); !ok) {
      return std::unexpected(error::from_index(std::move(ok.error())));
    }
    if (auto saved = s.vault.save(*target, *bytes); !saved) {
      return std::unexpected(error::from_vault(std::move(saved.error())));
    }
    // Added after the save, so the index does not list a file whose write failed.
    if (auto added = s.index.add_file(candidate); !added) {
      return std::unexpected(error::from_index(std::move(added.error())));
    }
    return candidate;
  }
  // Reached only when all kMaxCopies names are taken.
  return std::unexpected(Error::exists(fmt::format("no free copy name for {}", *source)));
}

}  // namespace engine::vault::duplicate
