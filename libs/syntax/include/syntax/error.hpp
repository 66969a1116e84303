// `syntax::error::Error`: one failure of a grammar download or check. The
// kind says what failed; `display()` is the message users see. A value
// type, cheap to copy; no operation on it fails.
#pragma once

#include <cstddef>
#include <string>

namespace syntax::error {

struct Error {
  enum class Kind {
    BadLink,           // detail: the link-rule reason
    TooLarge,          // limit: the byte limit exceeded
    NotSublime,
    InvalidGrammar,    // detail: the loader's message
    SampleFailed,      // detail: the line parser's message
    ChecksumMismatch,
    NotUtf8,
    Offline,
    DownloadFailed,    // detail: what went wrong
  };
  Kind kind;
  std::string detail;
  std::size_t limit = 0;

  static Error bad_link(std::string reason) { return {Kind::BadLink, std::move(reason)}; }
  static Error too_large(std::size_t limit) { return {Kind::TooLarge, {}, limit}; }
  static Error not_sublime() { return {Kind::NotSublime, {}}; }
  static Error invalid_grammar(std::string message) { return {Kind::InvalidGrammar, std::move(message)}; }
  static Error sample_failed(std::string message) { return {Kind::SampleFailed, std::move(message)}; }
  static Error checksum_mismatch() { return {Kind::ChecksumMismatch, {}}; }
  static Error not_utf8() { return {Kind::NotUtf8, {}}; }
  static Error offline() { return {Kind::Offline, {}}; }
  static Error download_failed(std::string detail) { return {Kind::DownloadFailed, std::move(detail)}; }

  std::string display() const;
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace syntax::error
