// UTF-8 validation, decoding and encoding.
//
// Every function here is total: no input makes one fail other than through
// its returned error value. ASCII runs take a fast path.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace text {

// Where and why a byte string is not UTF-8.
struct Utf8Error {
  std::size_t valid_up_to = 0;  // bytes before the bad sequence
  std::size_t error_len = 0;    // length of the bad sequence; 0 when the input ends inside one
  // "invalid utf-8 sequence of {} bytes from index {}" or
  // "incomplete utf-8 byte sequence from index {}".
  std::string message() const;
};

std::expected<void, Utf8Error> validate_utf8(std::string_view bytes);
bool is_utf8(std::string_view bytes);

// Decodes with one U+FFFD for each maximal invalid subpart.
std::string decode_lossy(std::string_view bytes);

// One character of valid UTF-8 starting at `pos` (which should be in range and
// on a character boundary): the code point and its length in bytes. Still
// total on other input: a maximal invalid subpart (or the incomplete rest of
// the text) decodes as U+FFFD with its length, and `pos` at or past the end
// gives U+FFFD with length 0.
struct Decoded {
  char32_t cp;
  std::size_t len;
};
Decoded decode_at(std::string_view valid_utf8, std::size_t pos);

bool is_char_boundary(std::string_view s, std::size_t pos);

// Appends the UTF-8 form of `cp`; a surrogate or a value above U+10FFFF
// appends U+FFFD.
void append_utf8(std::string& out, char32_t cp);

}  // namespace text
