/*
 * Builds the errors that come from the operating system and turns each kind of error into its
 * user-facing text. The errno is translated once, when the error is made, so `message()` returns
 * an I/O text unchanged, while other kinds use a fixed sentence, some followed by `detail`.
 */
#include "git/error.hpp"

#include "text/quote.hpp"

namespace git {

Error Error::io(int errnum) {
  Error e{ErrorKind::Io, text::os_error_text(errnum)};
  e.os_code = errnum;
  return e;
}

std::string Error::message() const {
  switch (kind) {
    case ErrorKind::NotInstalled: return "git is not installed";
    case ErrorKind::NotRepository: return "vault is not a git repository";
    case ErrorKind::InvalidPath: return "invalid vault path: " + detail;
    case ErrorKind::InvalidRevision: return "invalid revision: " + detail;
    case ErrorKind::InvalidMessage: return "commit message must contain 1..=4096 bytes and no NUL";
    case ErrorKind::NothingToCommit: return "nothing to commit";
    case ErrorKind::Timeout: return "git exceeded the 30 second timeout";
    case ErrorKind::OutputTooLarge: return "git output exceeds the size limit";
    case ErrorKind::TooManyPaths: return "too many paths (maximum 20000)";
    case ErrorKind::InvalidOutput: return "invalid git output: " + detail;
    case ErrorKind::Failed: return "git failed: " + detail;
    case ErrorKind::Io: return detail;
  }
  // Reached only when `kind` holds a value outside the enumerators.
  return detail;
}

}  // namespace git
