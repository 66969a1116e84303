// The one error of the dates and templates component.
//
// A small value: its kind, and the text or the offset its message shows.
// `message()` is the user-facing text; converting it never fails.
#pragma once

#include <cstdint>
#include <string>

namespace templates::error {

enum class Kind : std::uint8_t { InvalidDate, InvalidPath, InvalidUtcOffset };

class Error {
 public:
  static Error invalid_date(std::string what) { return Error(Kind::InvalidDate, std::move(what), 0); }
  static Error invalid_path(std::string path) { return Error(Kind::InvalidPath, std::move(path), 0); }
  static Error invalid_utc_offset(std::int32_t minutes) { return Error(Kind::InvalidUtcOffset, {}, minutes); }

  Kind kind() const { return kind_; }
  // The text after the colon of InvalidDate and InvalidPath; empty otherwise.
  const std::string& text() const { return text_; }
  // The refused offset of InvalidUtcOffset; 0 otherwise.
  std::int32_t minutes() const { return minutes_; }

  // "invalid date: {}", "invalid path: {}" or "invalid UTC offset: {} minutes".
  std::string message() const;

  bool operator==(const Error&) const = default;

 private:
  Error(Kind kind, std::string text, std::int32_t minutes) : kind_(kind), text_(std::move(text)), minutes_(minutes) {}

  Kind kind_;
  std::string text_;
  std::int32_t minutes_;
};

}  // namespace templates::error
