/*
 * Builds the vault's error values and turns them into text. The factories set a kind and the
 * fields that message() reads for that kind, so the two must change together. Text given by
 * callers is stored unchanged and quoted when shown, while file system paths pass through
 * display() first and are printed without quotes.
 */
#include "vault/error.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace vault {

Error Error::outside(std::string_view caller_text) {
  Error e;
  e.kind = ErrorKind::Outside;
  e.path = caller_text;
  return e;
}

Error Error::reserved(std::string_view caller_text) {
  Error e;
  e.kind = ErrorKind::Reserved;
  e.path = caller_text;
  return e;
}

Error Error::exists(std::string_view caller_text) {
  Error e;
  e.kind = ErrorKind::Exists;
  e.path = caller_text;
  return e;
}

Error Error::locked(std::uint32_t pid) {
  Error e;
  e.kind = ErrorKind::Locked;
  e.pid = pid;
  return e;
}

Error Error::too_large(const std::filesystem::path& path, std::uint64_t size, std::uint64_t limit) {
  Error e;
  e.kind = ErrorKind::TooLarge;
  e.path = display(path);
  e.size = size;
  e.limit = limit;
  return e;
}

Error Error::read_only() {
  Error e;
  e.kind = ErrorKind::ReadOnly;
  return e;
}

// The watcher's text travels in `path`, which message() prints unquoted for this kind.
Error Error::watch(std::string message) {
  Error e;
  e.kind = ErrorKind::Watch;
  e.path = std::move(message);
  return e;
}

Error Error::trash_full() {
  Error e;
  e.kind = ErrorKind::TrashFull;
  return e;
}

std::string Error::message() const {
  switch (kind) {
    case ErrorKind::Outside: return fmt::format("{} is outside the vault", text::quoted(path));
    case ErrorKind::Reserved: return fmt::format("{} is a reserved path", text::quoted(path));
    case ErrorKind::Locked: return fmt::format("the vault is locked by process {}", pid);
    case ErrorKind::Io: return fmt::format("cannot {} {}: {}", operation, path, source.text);
    case ErrorKind::TooLarge: return fmt::format("{} is {} bytes, over the {} byte read limit", path, size, limit);
    case ErrorKind::ReadOnly: return "the vault is open read-only";
    case ErrorKind::Watch: return fmt::format("the file watcher failed: {}", path);
    case ErrorKind::TrashFull: return "no free name left in the trash";
    case ErrorKind::Exists: return fmt::format("{} already exists", text::quoted(path));
  }
  // Reached only when `kind` matches no case above; the text is then empty.
  return {};
}

Error io(std::string_view operation, const std::filesystem::path& path, quarn_atomic::Error source) {
  Error e;
  e.kind = ErrorKind::Io;
  e.operation = operation;
  e.path = display(path);
  e.source = std::move(source);
  return e;
}

Error io(std::string_view operation, const std::filesystem::path& path, int errnum) {
  return io(operation, path, quarn_atomic::Error::os(errnum));
}

// ENOTDIR counts as missing too: when `a` is a regular file, looking up `a/b` fails with it, and
// `b` cannot exist there.
bool missing_errno(int errnum) { return errnum == ENOENT || errnum == ENOTDIR; }

// The kind is tested first because the other factories leave `source` at its default.
bool Error::is_missing() const { return kind == ErrorKind::Io && missing_errno(source.code); }

// Lossy for names that are not UTF-8, so the result is for showing, not for opening the file
// again.
std::string display(const std::filesystem::path& path) { return text::decode_lossy(path.native()); }

}  // namespace vault
