/*
 * Builds the calendar error values and renders them as messages. The factories here that quote
 * input cut it with `first_chars` first, so the stored quote stays short; `message` then picks the
 * wording by kind and fills in the text, reason or count which that kind uses.
 */
#include "calendar/error.hpp"

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace calendar::error {

inline constexpr std::size_t kTimeQuoteChars = 32;
inline constexpr std::size_t kWordQuoteChars = 40;
inline constexpr std::uint64_t kMaxEventFileBytes = 1048576;

std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) {
    // A length of 0 is stepped over as one byte and counts as one character, so the loop moves on
    // through malformed input. Cuts fall between characters: n = 1 on a text starting with a
    // two-byte letter returns two bytes.
    auto d = text::decode_at(s, pos);
    pos += d.len == 0 ? 1 : d.len;
  }
  return s.substr(0, pos);
}

Error Error::time(std::string_view input) { return Error(Kind::Time, std::string(first_chars(input, kTimeQuoteChars))); }

Error Error::unreadable(std::string_view word, std::string reason) {
  return Error(Kind::Unreadable, std::string(first_chars(word, kWordQuoteChars)), std::move(reason));
}

std::string Error::message() const {
  switch (kind_) {
    case Kind::Time: return "invalid time: " + text_;
    case Kind::Rule: return "invalid repeat rule: " + text_;
    case Kind::RepeatCap: return fmt::format("repeat rule expands past the cap of {}", count_);
    case Kind::Unreadable: return fmt::format("cannot read `{}`: {}", text_, reason_);
    case Kind::InvalidFile: return "invalid calendar file: " + text_;
    case Kind::NoFrontmatter: return "not an event file: no frontmatter block";
    case Kind::Field: return fmt::format("field `{}`: {}", text_, reason_);
    case Kind::TooLarge: return fmt::format("event file is {} bytes, the most allowed is {}", count_, kMaxEventFileBytes);
    case Kind::Markdown: return markdown_.message();
  }
  return {};
}

}  // namespace calendar::error
