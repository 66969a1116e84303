// The error of a file operation: the class of the operating-system failure
// and a text that is either the system's own description or a whole sentence
// for the user. Errors built on top of another keep its kind and number.
#pragma once

#include <string>

namespace quarn_atomic {

enum class ErrorKind {
  NotFound,            // ENOENT
  PermissionDenied,    // EACCES, EPERM
  AlreadyExists,       // EEXIST
  ReadOnlyFilesystem,  // EROFS
  StorageFull,         // ENOSPC
  CrossesDevices,      // EXDEV
  InvalidInput,        // EINVAL, and paths this library refuses
  WriteZero,           // a write that accepted no bytes
  Other,
};

ErrorKind kind_of_errno(int errnum);

struct Error {
  ErrorKind kind = ErrorKind::Other;
  int code = 0;  // the errno value, 0 when the failure did not come from the system
  std::string text;

  // The system's failure: its kind and "{description} (os error {n})".
  static Error os(int errnum);
  // The current errno as an error.
  static Error last_os();
  // Same kind and number, new text.
  Error with_text(std::string new_text) const;

  const std::string& message() const { return text; }
};

}  // namespace quarn_atomic
