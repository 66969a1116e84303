// `git::Error`: every failure of the git layer. Its `message()` is the text
// the user sees; the kinds are in a fixed order that the command layer maps
// to error codes.
#pragma once

#include <string>

namespace git {

enum class ErrorKind {
  NotInstalled,
  NotRepository,
  InvalidPath,
  InvalidRevision,
  InvalidMessage,
  NothingToCommit,
  Timeout,
  OutputTooLarge,
  TooManyPaths,
  InvalidOutput,
  Failed,
  Io,
};

struct Error {
  ErrorKind kind;
  // InvalidPath, InvalidRevision, InvalidOutput, Failed: the carried text;
  // Io: the operating system's text ("... (os error N)"); otherwise empty.
  std::string detail;
  int os_code = 0;  // Io only

  static Error not_installed() { return {ErrorKind::NotInstalled, {}}; }
  static Error not_repository() { return {ErrorKind::NotRepository, {}}; }
  static Error invalid_path(std::string t) { return {ErrorKind::InvalidPath, std::move(t)}; }
  static Error invalid_revision(std::string t) { return {ErrorKind::InvalidRevision, std::move(t)}; }
  static Error invalid_message() { return {ErrorKind::InvalidMessage, {}}; }
  static Error nothing_to_commit() { return {ErrorKind::NothingToCommit, {}}; }
  static Error timeout() { return {ErrorKind::Timeout, {}}; }
  static Error output_too_large() { return {ErrorKind::OutputTooLarge, {}}; }
  static Error too_many_paths() { return {ErrorKind::TooManyPaths, {}}; }
  static Error invalid_output(std::string t) { return {ErrorKind::InvalidOutput, std::move(t)}; }
  static Error failed(std::string t) { return {ErrorKind::Failed, std::move(t)}; }
  // An operating-system failure, from its errno.
  static Error io(int errnum);
  // An I/O failure that has a message but no errno ("failed to write whole buffer").
  static Error io_text(std::string t) { return {ErrorKind::Io, std::move(t)}; }

  std::string message() const;
};

}  // namespace git
