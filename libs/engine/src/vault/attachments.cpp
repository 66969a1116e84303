/*
 * Saves attachment bytes into the vault's attachment folder and returns the saved path with its
 * embed link. save_attachment_from_path reads a host file under the size cap, takes the type and a
 * default hint from its name, and hands over to write_attachment. That function settles type,
 * size, stem and a free file name before it saves. The index is updated after the save and before
 * the link is built, because embed_link counts the file names it finds there.
 */
#include "vault/attachments.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

#include <fmt/format.h>

#include "atomic/fs.hpp"
#include "convert.hpp"
#include "engine/vault/session.hpp"
#include "index/reading/path.hpp"
#include "templates/format.hpp"
#include "text/quote.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::vault::attachments {

using error::Error;
using session::Session;

namespace {

// Lower-case, because check_extension folds its input before comparing. The views it returns point
// at these literals.
constexpr std::array<std::string_view, 15> kTypes = {"png", "jpg",  "jpeg", "gif", "webp", "bmp", "svg", "pdf",
                                                     "mp3", "wav",  "ogg",  "m4a", "mp4",  "webm", "mov"};

// True for the C0 controls, DEL and the C1 controls.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The characters that end a wiki link's target or start its subpath.
bool breaks_embed(char c) { return c == '[' || c == ']' || c == '|' || c == '#' || c == '^'; }

std::string_view strip_leading_dots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  return s;
}

// Owns a descriptor and closes it on every way out of the scope. Copying is disabled so that it is
// closed once; a negative value from a failed open is held but not closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Error host_failure(std::string_view path, int err) {
  if (err == ENOENT) return Error::not_found(fmt::format("`{}` does not exist", path));
  return Error::vault(fmt::format("cannot read `{}`: {}", path, text::os_error_text(err)));
}

}  // namespace

// The result is a view of the kTypes entry, not of `ext`, so it stays valid after the argument is
// gone. ` PNG ` yields `png`.
std::optional<std::string_view> check_extension(std::string_view ext) {
  const std::string lower = text::to_lower(text::trim(ext));
  for (std::string_view t : kTypes) {
    if (lower == t) return t;
  }
  return std::nullopt;
}

// RIFF is a container shared with other formats such as WAV, so WebP also needs its tag at bytes 8
// to 11. The size test comes first because substr throws when it starts past the end. Most
// accepted types have no signature here and give none.
std::optional<std::string_view> sniff(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return "png";
  if (b.starts_with("\xFF\xD8\xFF")) return "jpeg";
  if (b.starts_with("GIF")) return "gif";
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
  if (b.starts_with("%PDF")) return "pdf";
  return std::nullopt;
}

// A loose test: after an optional byte order mark, white space and an XML declaration, the next
// character must be `<`. The root element's name is not checked. Empty text, or a declaration that
// does not close within the probed bytes, gives false.
bool looks_like_svg(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string_view head = bytes.substr(0, kSvgProbeBytes);
  if (!text::is_utf8(head)) head = {};
  head = text::trim_start(head);
  if (head.starts_with("<?xml")) {
    const std::size_t close = head.find("?>", 5);
    head = close == std::string_view::npos ? std::string_view() : head.substr(close + 2);
  }
  head = text::trim_start(head);
  return !head.empty() && head.front() == '<';
}

// Reduces a hint to a bare file stem: `a/b/.my[pic].png` loses its folders, leading dot and
// extension, and its brackets become dashes, which leaves `my-pic-`. A hint that is not UTF-8
// gives an empty stem, and write_attachment then makes up a name.
std::string stem_from_hint(std::string_view hint) {
  const std::size_t sep = hint.find_last_of("/\\");
  if (sep != std::string_view::npos) hint.remove_prefix(sep + 1);
  std::string kept;
  if (text::is_utf8(hint)) {
    for (std::size_t pos = 0; pos < hint.size();) {
      const auto d = text::decode_at(hint, pos);
      // The limit counts bytes but whole characters are kept or skipped, so a multi-byte character
      // is never split. With 119 bytes kept, a two-byte character is skipped while a later
      // one-byte character still fits.
      if (!is_control(d.cp) && kept.size() + d.len <= kMaxHintBytes) kept.append(hint.substr(pos, d.len));
      pos += d.len;
    }
  }
  std::string_view s = text::trim_end(strip_leading_dots(kept));
  // Whatever follows the last dot is taken for an extension, so the hint `v1.2` yields `v1`.
  if (const std::size_t dot = s.rfind('.'); dot != std::string_view::npos) s = s.substr(0, dot);
  std::string stem(strip_leading_dots(s));
  for (char& c : stem) {
    if (breaks_embed(c)) c = '-';
  }
  return stem;
}

// Expects the file to be in the index already, so that a unique name counts 1. A second indexed
// file of that name in another folder makes it 2, and the link then carries the full path.
std::string embed_link(const Session& s, std::string_view file_name, std::string_view path) {
  std::size_t same = 0;
  for (std::string_view f : s.index.files()) {
    const std::size_t slash = f.rfind('/');
    if ((slash == std::string_view::npos ? f : f.substr(slash + 1)) == file_name) ++same;
  }
  return fmt::format("![[{}]]", same == 1 ? file_name : path);
}

// Checks run from cheap to costly, and every refusal of type, size or read-only state comes before
// the folder is created. `bytes` is saved unchanged; only the name depends on the detected type.
std::expected<SavedAttachment, Error> write_attachment(Session& s, std::optional<std::string_view> hint,
                                                       std::string_view ext, std::string_view bytes,
                                                       const templates::date::DateTime& now) {
  auto named = check_extension(ext);
  if (!named) {
    return std::unexpected(Error::unsupported_attachment(fmt::format("`{}` is not one of the accepted types", ext)));
  }
  std::string_view type = *named;
  // A recognised signature beats the named type: PNG bytes named `gif` are saved as `png`. JPEG
  // bytes named `jpg` keep that spelling, and bytes without a known signature keep the named type.
  if (auto sniffed = sniff(bytes); sniffed && *sniffed != type && !(type == "jpg" && *sniffed == "jpeg")) {
    type = *sniffed;
  }
  // Runs after the signature has had its say, so PNG bytes named `svg` have already become `png`
  // and are not tested here.
  if (type == "svg" && !looks_like_svg(bytes)) {
    return std::unexpected(Error::unsupported_attachment("the bytes do not look like an SVG document"));
  }
  // Widened to 64 bits before multiplying, so a large setting cannot overflow a narrower type; 10
  // MiB gives 10485760 bytes.
  const std::uint64_t cap = std::uint64_t{s.config.files.max_attachment_mib} * 1048576;
  if (bytes.size() > cap) return std::unexpected(Error::attachment_too_large(bytes.size(), cap));
  std::string stem = hint ? stem_from_hint(*hint) : std::string();
  // Also covers a hint that was given but reduced to nothing, such as one made only of dots.
  if (stem.empty()) stem = "Pasted image " + templates::format::format(now, "YYYYMMDDHHmmss");

  std::string_view folder = s.config.attachment_folder;
  while (folder.ends_with('/')) folder.remove_suffix(1);
  if (s.read_only()) return std::unexpected(Error::read_only());
  // A folder the index would never take (a hidden one, say) refuses every
  // name: say so before the folder or a file is written.
  if (!folder.empty()) {
    if (auto ok = vt::index::reading::path::validate(fmt::format("{}/{}.{}", folder, stem, type), true); !ok) {
      return std::unexpected(error::from_index(std::move(ok.error())));
    }
  }
  if (auto made = s.vault.create_dir(folder); !made) return std::unexpected(error::from_vault(std::move(made.error())));

  // The plain name is tried first, then numbered ones: if `pic.png` and `pic 1.png` are taken, the
  // file becomes `pic 2.png`.
  for (std::size_t n = 0; n <= kMaxNameSuffix; ++n) {
    std::string name = n == 0 ? fmt::format("{}.{}", stem, type) : fmt::format("{} {}.{}", stem, n, type);
    std::string path = fmt::format("{}/{}", folder, name);
    auto resolved = s.vault.resolve(path);
    if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
    struct stat st {};
    // Anything found under the name, a folder included, moves on to the next number.
    if (::stat(resolved->c_str(), &st) == 0) continue;
    // Only these two errors mean that the name is free. After any other error it is unknown
    // whether something is there, so the save is given up.
    if (errno != ENOENT && errno != ENOTDIR) {
      return std::unexpected(error::from_vault(::vault::io("stat", *resolved, errno)));
    }
    // The number makes the path longer than the one checked before the loop, so each free
    // candidate is validated again before it is written.
    if (auto ok = vt::index::reading::path::validate(path, true); !ok) {
      return std::unexpected(error::from_index(std::move(ok.error())));
    }
    auto target = s.vault.resolve_mutating(path);
    if (!target) return std::unexpected(error::from_vault(std::move(target.error())));
    if (auto saved = s.vault.save(*target, bytes); !saved) {
      return std::unexpected(error::from_vault(std::move(saved.error())));
    }
    if (auto added = s.index.add_file(path); !added) return std::unexpected(error::from_index(std::move(added.error())));
    // Built before the return statement, which moves `path` away.
    std::string link = embed_link(s, name, path);
    return SavedAttachment{std::move(path), std::move(link)};
  }
  return std::unexpected(Error::exists(fmt::format("`{}` already holds {} files named `{}.{}`", folder,
                                                   kMaxNameSuffix, stem, type)));
}

// Opens, checks and reads the host file first, then judges its name. The type comes from the host
// name alone, even when a hint is given; write_attachment may still overrule it by content.
std::expected<SavedAttachment, Error> save_attachment_from_path(Session& s, std::string_view host_path,
                                                                std::optional<std::string_view> hint) {
  const std::string path(host_path);
  // Opened without blocking and checked on the descriptor itself: a FIFO, a
  // device or a folder is refused before a byte is read, and the file read
  // is the file checked.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(host_failure(host_path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(host_failure(host_path, errno));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(Error::unsupported_attachment(fmt::format("`{}` is not a regular file", host_path)));
  }
  const std::uint64_t cap = std::uint64_t{s.config.files.max_attachment_mib} * 1048576;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Refuses by the reported size, before anything is read.
  if (size > cap) return std::unexpected(Error::attachment_too_large(size, cap));

  // One byte over the cap, so that a file grown past it since it was looked
  // at is refused.
  auto read = quarn_atomic::read_to_end(fd.get(), static_cast<std::size_t>(cap) + 1, static_cast<std::size_t>(size));
  if (!read) {
    if (read.error().code == ENOMEM) {
      return std::unexpected(Error::vault(fmt::format("cannot read `{}`: out of memory", host_path)));
    }
    return std::unexpected(
        Error::vault(fmt::format("cannot read `{}`: {}", host_path, text::os_error_text(read.error().code))));
  }
  std::string bytes = std::move(*read);
  const std::size_t got = bytes.size();
  if (got > cap) return std::unexpected(Error::attachment_too_large(got, cap));

  const std::size_t sep = host_path.rfind('/');
  const std::string_view name = sep == std::string_view::npos ? host_path : host_path.substr(sep + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot alone does not count as a type separator, so `.png` is refused while `a.png`
  // passes. The type must be UTF-8 because it is quoted in the error below.
  if (dot == std::string_view::npos || dot == 0 || !text::is_utf8(name.substr(dot + 1))) {
    return std::unexpected(Error::unsupported_attachment(fmt::format("`{}` has no file type", host_path)));
  }
  const std::string_view found = name.substr(dot + 1);
  auto type = check_extension(found);
  if (!type) {
    return std::unexpected(Error::unsupported_attachment(fmt::format("`{}` is not one of the accepted types", found)));
  }
  auto now = templates::date::DateTime::now_with_offset(0);
  if (!now) return std::unexpected(error::from_templates(std::move(now.error())));
  // The caller's hint wins; without one, the host file's name up to its last dot is used. If that
  // name is not UTF-8 there is no hint, and the saved file gets a time-stamped name.
  std::optional<std::string_view> used_hint = hint;
  if (!used_hint && !name.empty() && name != "." && name != ".." && text::is_utf8(name)) {
    used_hint = name.substr(0, dot);
  }
  return write_attachment(s, used_hint, *type, bytes, *now);
}

}  // namespace engine::vault::attachments
