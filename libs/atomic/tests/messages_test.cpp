/*
 * Pins the exact wording of the errors shown when a save fails. A table pairs each built error
 * with its full sentence, so a changed word, a lost system message or a misplaced remark fails the
 * comparison. Separate checks cover the kind and code that callers branch on, and paths whose
 * bytes are not valid UTF-8.
 */
#include "atomic/messages.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using quarn_atomic::Error;

TEST(Messages, EveryBuilderAndCauseKind) {
  const std::filesystem::path p = "/v/a.md", f = "/v";
  // The remark belongs only where there was an original to keep. The last argument of write_error
  // and rename_error turns it on; read_only_error and permissions_error take no such argument, and
  // their cases here end with it.
  const std::string suffix = "; the original file was not changed";
  struct Case {
    Error built;
    std::string text;
  };
  // The errno picks the middle of the sentence. ENOSPC gives "the disk is full" with the system
  // text in brackets, EEXIST gives its own words with no system text, and EIO, which has no
  // wording of its own, falls back to the bare system text.
  const Case cases[] = {
      {quarn_atomic::write_error(p, f, Error::os(ENOENT), false),
       "cannot save /v/a.md: the folder /v does not exist (No such file or directory (os error 2))"},
      {quarn_atomic::write_error(p, f, Error::os(EACCES), true),
       "cannot save /v/a.md: the folder /v is not writable (Permission denied (os error 13))" + suffix},
      {quarn_atomic::write_error(p, f, Error::os(EROFS), false),
       "cannot save /v/a.md: the folder /v is not writable (Read-only file system (os error 30))"},
      {quarn_atomic::write_error(p, f, Error::os(EEXIST), true), "cannot save /v/a.md: the file already exists" + suffix},
      {quarn_atomic::write_error(p, f, Error::os(ENOSPC), false),
       "cannot save /v/a.md: the disk is full (No space left on device (os error 28))"},
      {quarn_atomic::write_error(p, f, Error::os(EIO), true),
       "cannot save /v/a.md: Input/output error (os error 5)" + suffix},
      {quarn_atomic::rename_error(p, Error::os(EXDEV), false),
       "cannot save /v/a.md: the temporary file is on a different volume than the destination (Invalid cross-device "
       "link (os error 18))"},
      {quarn_atomic::rename_error(p, Error::os(EPERM), true),
       "cannot save /v/a.md: the file is locked or read-only (Operation not permitted (os error 1))" + suffix},
      {quarn_atomic::rename_error(p, Error::os(EBUSY), false), "cannot save /v/a.md: Device or resource busy (os error 16)"},
      {quarn_atomic::read_only_error(p, Error::os(EACCES)),
       "cannot save /v/a.md: the file is read-only (Permission denied (os error 13))" + suffix},
      {quarn_atomic::read_only_error(p, Error::os(ETXTBSY)), "cannot save /v/a.md: Text file busy (os error 26)" + suffix},
      {quarn_atomic::permissions_error(p, Error::os(EPERM)),
       "cannot save /v/a.md: the new file cannot be given the original's permissions (Operation not permitted (os error "
       "1))" +
           suffix},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built.text, c.text);
  // The cause's kind and number stay.
  Error full = quarn_atomic::write_error(p, f, Error::os(ENOSPC), false);
  // Rewording must change the text alone, since callers still tell causes apart by kind and code.
  EXPECT_EQ(full.kind, quarn_atomic::ErrorKind::StorageFull);
  EXPECT_EQ(full.code, ENOSPC);
}

TEST(Messages, PathsThatAreNotUtf8AreShownWithReplacementCharacters) {
  // The byte FF can never occur in UTF-8, so it comes out as U+FFFD, whose encoding is EF BF BD;
  // the rest of the path stays as it was.
  Error e = quarn_atomic::rename_error("/v/\xFF.md", Error::os(EBUSY), false);
  EXPECT_EQ(e.text, "cannot save /v/\xEF\xBF\xBD.md: Device or resource busy (os error 16)");
}

}  // namespace
