/*
 * Turns an error into a message for display; depending on the kind, the text includes `detail`,
 * `limit` or neither.
 */
#include "syntax/error.hpp"

#include <fmt/format.h>

namespace syntax::error {

std::string Error::display() const {
  // There is no `default`, so compilers that check enum switches can report a kind added without a
  // message.
  switch (kind) {
    case Kind::BadLink: return fmt::format("bad grammar link: {}", detail);
    case Kind::TooLarge: return fmt::format("grammar is larger than {} bytes", limit);
    case Kind::NotSublime: return "only .sublime-syntax grammars are supported";
    case Kind::InvalidGrammar: return fmt::format("not a valid grammar: {}", detail);
    case Kind::SampleFailed: return fmt::format("grammar failed on its sample: {}", detail);
    case Kind::ChecksumMismatch: return "checksum does not match";
    case Kind::NotUtf8: return "grammar is not UTF-8 text";
    case Kind::Offline: return "offline or host unreachable";
    case Kind::DownloadFailed: return fmt::format("download failed: {}", detail);
  }
  // Reached only with a value outside the cases above.
  return {};
}

}  // namespace syntax::error
