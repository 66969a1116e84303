/*
 * Turns errno values into `Error` objects whose kind callers branch on, while the number and the
 * system's text stay beside it for the message.
 */
#include "atomic/error.hpp"

#include <cerrno>

#include "text/quote.hpp"

namespace quarn_atomic {

ErrorKind kind_of_errno(int errnum) {
  switch (errnum) {
    case ENOENT: return ErrorKind::NotFound;
    case EACCES:
    case EPERM: return ErrorKind::PermissionDenied;
    case EEXIST: return ErrorKind::AlreadyExists;
    case EROFS: return ErrorKind::ReadOnlyFilesystem;
    case ENOSPC: return ErrorKind::StorageFull;
    case EXDEV: return ErrorKind::CrossesDevices;
    case EINVAL: return ErrorKind::InvalidInput;
    default: return ErrorKind::Other;
  }
}

Error Error::os(int errnum) { return Error{kind_of_errno(errnum), errnum, text::os_error_text(errnum)}; }

// Must directly follow the failed call, since a later one may overwrite errno.
Error Error::last_os() { return os(errno); }

Error Error::with_text(std::string new_text) const { return Error{kind, code, std::move(new_text)}; }

}  // namespace quarn_atomic
