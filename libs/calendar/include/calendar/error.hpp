// The one error of the calendar core.
//
// A small value: its kind and the facts its message shows. `message()` is
// the user-facing text; callers pass it on as it stands or behind a prefix
// of their own. Building or showing an error never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "markdown/error.hpp"

namespace calendar::error {

class Error {
 public:
  enum class Kind : std::uint8_t {
    Time,           // an event time did not read
    Rule,           // a repeat rule did not read or apply
    RepeatCap,      // an expansion passed one of its caps
    Unreadable,     // a quick-add phrase did not read
    InvalidFile,    // a calendar (iCalendar) file did not read
    NoFrontmatter,  // an event note without a frontmatter block
    Field,          // a key of an event note
    TooLarge,       // an event note over the size limit
    Markdown,       // a frontmatter edit failed
  };

  // "invalid time: {}" with the first 32 characters of `input`.
  static Error time(std::string_view input);
  // "invalid repeat rule: {}".
  static Error rule(std::string reason) { return Error(Kind::Rule, std::move(reason)); }
  // "repeat rule expands past the cap of {}".
  static Error repeat_cap(std::uint64_t cap) { return Error(Kind::RepeatCap, {}, {}, cap); }
  // "cannot read `{}`: {}" with the first 40 characters of `word`.
  static Error unreadable(std::string_view word, std::string reason);
  // "invalid calendar file: {}".
  static Error invalid_file(std::string reason) { return Error(Kind::InvalidFile, std::move(reason)); }
  // "not an event file: no frontmatter block".
  static Error no_frontmatter() { return Error(Kind::NoFrontmatter, {}); }
  // "field `{}`: {}".
  static Error field(std::string key, std::string reason) { return Error(Kind::Field, std::move(key), std::move(reason)); }
  // "event file is {} bytes, the most allowed is 1048576".
  static Error too_large(std::uint64_t bytes) { return Error(Kind::TooLarge, {}, {}, bytes); }
  // The wrapped error's own message.
  static Error markdown(markdown::error::Error e) {
    Error r(Kind::Markdown, {});
    r.markdown_ = e;
    return r;
  }

  Kind kind() const { return kind_; }
  // Time: the quoted input; Rule, InvalidFile: the reason; Unreadable: the
  // word; Field: the key.
  const std::string& text() const { return text_; }
  // Unreadable and Field: the reason.
  const std::string& reason() const { return reason_; }
  // RepeatCap: the cap; TooLarge: the size.
  std::uint64_t count() const { return count_; }
  const markdown::error::Error& markdown_error() const { return markdown_; }

  std::string message() const;

  bool operator==(const Error&) const = default;

 private:
  Error(Kind kind, std::string text, std::string reason = {}, std::uint64_t count = 0)
      : kind_(kind), text_(std::move(text)), reason_(std::move(reason)), count_(count) {}

  Kind kind_;
  std::string text_;
  std::string reason_;
  std::uint64_t count_ = 0;
  markdown::error::Error markdown_{};
};

// The first `n` characters (not bytes) of a UTF-8 text; bytes that are not
// UTF-8 count one character each.
std::string_view first_chars(std::string_view s, std::size_t n);

}  // namespace calendar::error
