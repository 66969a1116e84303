// `vault::Error`: the one error of the vault component. Every refusal and
// every failure of an operation on a vault is one of these kinds; `message()`
// is the text users see.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "atomic/error.hpp"

namespace vault {

enum class ErrorKind {
  Outside,    // a path that leaves the vault
  Reserved,   // a change under `.vellumtide` or `.obsidian`, or of the root itself
  Locked,     // another live process holds the single-writer lock
  Io,         // an operating-system failure of one operation on one path
  TooLarge,   // a file over the read limit
  ReadOnly,   // a change on a read-only vault
  Watch,      // a failure of a file watcher
  TrashFull,  // every candidate name in the trash folder is taken
  Exists,     // a rename destination that is already there
};

struct Error {
  ErrorKind kind = ErrorKind::Io;
  // Outside, Reserved, Exists: the caller's text. Io, TooLarge: the absolute
  // path in display form. Watch: the watcher's message.
  std::string path;
  std::string operation;         // Io
  quarn_atomic::Error source;    // Io
  std::uint32_t pid = 0;         // Locked; 0 when no holder can be read
  std::uint64_t size = 0;        // TooLarge
  std::uint64_t limit = 0;       // TooLarge

  static Error outside(std::string_view caller_text);
  static Error reserved(std::string_view caller_text);
  static Error exists(std::string_view caller_text);
  static Error locked(std::uint32_t pid);
  static Error too_large(const std::filesystem::path& path, std::uint64_t size, std::uint64_t limit);
  static Error read_only();
  static Error watch(std::string message);
  static Error trash_full();

  // The errno of an `Io` failure (0 for other kinds).
  int os_code() const { return kind == ErrorKind::Io ? source.code : 0; }
  // True when the file system said there is no such entry: an `Io` failure
  // whose errno is `missing_errno`.
  bool is_missing() const;

  std::string message() const;
};

// ENOENT or ENOTDIR: the errors by which the system says a path names
// nothing, for callers of a system call that decide "missing" themselves.
bool missing_errno(int errnum);

// Builds the `Io` kind; `operation` is one of the fixed texts such as "read".
Error io(std::string_view operation, const std::filesystem::path& path, quarn_atomic::Error source);
Error io(std::string_view operation, const std::filesystem::path& path, int errnum);

// The path as shown in messages (invalid UTF-8 replaced by U+FFFD).
std::string display(const std::filesystem::path& path);

}  // namespace vault
