// The one error type of the note index and search: path validation, lookups
// of paths that are not indexed, and search query errors. A plain value that
// owns its texts; `message()` is the user-facing text.
//
// The library lives in `vt::index` rather than a top-level `index` because
// glibc declares the function `::index` in <strings.h>, which every
// translation unit that includes <cstring> sees.
#pragma once

#include <cstddef>
#include <string>

namespace vt::index::error {

enum class Kind {
  Invalid,
  Escapes,
  Hidden,
  NotNote,
  NotAttachment,
  TooLong,
  NotIndexed,
  EmptyQuery,
  UnterminatedQuote,
  InvalidQuery,
  QueryTooLong,
  TooManyTerms,
  Unsupported,
};

struct Error {
  Kind kind = Kind::Invalid;
  std::string text;           // path (kinds 0-6), message (InvalidQuery), what (Unsupported)
  std::size_t number = 0;     // limit (TooLong), length (QueryTooLong), count (TooManyTerms)
  std::size_t limit = 0;      // limit (QueryTooLong, TooManyTerms)

  static Error invalid(std::string path) { return {Kind::Invalid, std::move(path)}; }
  static Error escapes(std::string path) { return {Kind::Escapes, std::move(path)}; }
  static Error hidden(std::string path) { return {Kind::Hidden, std::move(path)}; }
  static Error not_note(std::string path) { return {Kind::NotNote, std::move(path)}; }
  static Error not_attachment(std::string path) { return {Kind::NotAttachment, std::move(path)}; }
  static Error too_long(std::string path, std::size_t limit) { return {Kind::TooLong, std::move(path), limit}; }
  static Error not_indexed(std::string path) { return {Kind::NotIndexed, std::move(path)}; }
  static Error empty_query() { return {Kind::EmptyQuery, {}}; }
  static Error unterminated_quote() { return {Kind::UnterminatedQuote, {}}; }
  static Error invalid_query(std::string message) { return {Kind::InvalidQuery, std::move(message)}; }
  static Error query_too_long(std::size_t length, std::size_t limit) { return {Kind::QueryTooLong, {}, length, limit}; }
  static Error too_many_terms(std::size_t count, std::size_t limit) { return {Kind::TooManyTerms, {}, count, limit}; }
  static Error unsupported(std::string what) { return {Kind::Unsupported, std::move(what)}; }

  std::string message() const;
  bool operator==(const Error&) const = default;
};

}  // namespace vt::index::error
