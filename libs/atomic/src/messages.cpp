/*
 * Builds the sentence for each step of a save that can fail, choosing the wording by the cause's
 * kind. Each function goes through `with_text`, so kind and code survive and callers can still
 * branch on them after the text is replaced.
 */
#include "atomic/messages.hpp"

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace quarn_atomic {

std::string display(const std::filesystem::path& path) { return text::decode_lossy(path.native()); }

Error write_error(const std::filesystem::path& path, const std::filesystem::path& folder, const Error& cause,
                  bool target_existed) {
  const std::string p = display(path);
  // Empty for a new file, since there is no original to speak of.
  const char* s = target_existed ? kUnchangedSuffix : "";
  switch (cause.kind) {
    // Creating a file does not need the file itself to exist, so this kind is put down to the
    // folder.
    case ErrorKind::NotFound:
      return cause.with_text(fmt::format("cannot save {}: the folder {} does not exist ({}){}", p, display(folder),
                                         cause.text, s));
    case ErrorKind::PermissionDenied:
    case ErrorKind::ReadOnlyFilesystem:
      return cause.with_text(fmt::format("cannot save {}: the folder {} is not writable ({}){}", p, display(folder),
                                         cause.text, s));
    // The one case that leaves out the system's text, which would only repeat the sentence.
    case ErrorKind::AlreadyExists:
      return cause.with_text(fmt::format("cannot save {}: the file already exists{}", p, s));
    case ErrorKind::StorageFull:
      return cause.with_text(fmt::format("cannot save {}: the disk is full ({}){}", p, cause.text, s));
    default:
      return cause.with_text(fmt::format("cannot save {}: {}{}", p, cause.text, s));
  }
}

Error rename_error(const std::filesystem::path& path, const Error& cause, bool target_existed) {
  const std::string p = display(path);
  const char* s = target_existed ? kUnchangedSuffix : "";
  switch (cause.kind) {
    case ErrorKind::CrossesDevices:
      return cause.with_text(fmt::format(
          "cannot save {}: the temporary file is on a different volume than the destination ({}){}", p, cause.text, s));
    // `publish` retries this kind first, so there the message means the retries ran out; a batch
    // reports it at the first refusal.
    case ErrorKind::PermissionDenied:
      return cause.with_text(fmt::format("cannot save {}: the file is locked or read-only ({}){}", p, cause.text, s));
    default:
      return cause.with_text(fmt::format("cannot save {}: {}{}", p, cause.text, s));
  }
}

// Takes no `target_existed`: `stage_filled` checks writability only for an existing regular file,
// so the suffix always applies.
Error read_only_error(const std::filesystem::path& path, const Error& cause) {
  const std::string p = display(path);
  switch (cause.kind) {
    case ErrorKind::PermissionDenied:
    case ErrorKind::ReadOnlyFilesystem:
      return cause.with_text(fmt::format("cannot save {}: the file is read-only ({}){}", p, cause.text, kUnchangedSuffix));
    default:
      return cause.with_text(fmt::format("cannot save {}: {}{}", p, cause.text, kUnchangedSuffix));
  }
}

// Also reached only when a file is being replaced, as a new file has no mode to copy.
Error permissions_error(const std::filesystem::path& path, const Error& cause) {
  return cause.with_text(fmt::format("cannot save {}: the new file cannot be given the original's permissions ({}){}",
                                     display(path), cause.text, kUnchangedSuffix));
}

}  // namespace quarn_atomic
