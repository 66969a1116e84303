// Saving attachments (images, PDF documents, audio, video) into the
// attachment folder, from bytes in memory or from a host file, and the embed
// link of a saved file.
//
// Promises: only the 15 accepted types are saved, a content signature
// overruling the named type; data over the configured cap is refused before
// anything is written (a host file is never read past cap + 1 bytes, and only
// a regular file is read at all); a file name never replaces an existing
// entry; a name whose index path would be refused is refused before the file
// is written; the stem never holds `[`, `]`, `|`, `#` or `^`, so the embed
// link always resolves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error.hpp"
#include "templates/date.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::vault::attachments {

inline constexpr std::size_t kMaxHintBytes = 120;
inline constexpr std::size_t kMaxNameSuffix = 1000;
inline constexpr std::size_t kSvgProbeBytes = 256;

struct SavedAttachment {
  std::string path;  // vault-relative
  std::string link;  // ![[name]] or ![[path]]
  bool operator==(const SavedAttachment&) const = default;
};

// The accepted type the text names (trimmed, lower-cased), or none.
std::optional<std::string_view> check_extension(std::string_view ext);
// The type the first bytes show (png, jpeg, gif, webp, pdf), or none.
std::optional<std::string_view> sniff(std::string_view bytes);
// Whether the first bytes look like an SVG document.
bool looks_like_svg(std::string_view bytes);
// The file stem a name hint yields; empty when the hint is not usable.
std::string stem_from_hint(std::string_view hint);

std::expected<SavedAttachment, error::Error> write_attachment(session::Session& s,
                                                              std::optional<std::string_view> hint,
                                                              std::string_view ext, std::string_view bytes,
                                                              const templates::date::DateTime& now);
std::expected<SavedAttachment, error::Error> save_attachment_from_path(session::Session& s,
                                                                       std::string_view host_path,
                                                                       std::optional<std::string_view> hint);
// "![[name]]" when exactly one indexed attachment has that file name, else
// "![[path]]".
std::string embed_link(const session::Session& s, std::string_view file_name, std::string_view path);

}  // namespace engine::vault::attachments
