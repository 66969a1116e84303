// Daily-note paths, and reading a note name back into a date.
//
// A date becomes "{folder}/{format applied to the date}.md"; a format with
// slashes puts notes in subfolders, and a `..` segment is refused. Reading a
// name back compiles the format's last segment into `Part`s and matches
// them against the whole name; names and segments are at most 64 bytes and
// the match remembers failed (part, position) pairs, so it takes at most
// parts x name-length steps. Reading back never fails: a mismatch is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "templates/date.hpp"
#include "templates/error.hpp"

namespace templates::daily {

using error::Error;

inline constexpr std::size_t kMaxNameBytes = 64;

// One element of a compiled daily format.
struct Part {
  enum class Kind : std::uint8_t { Literal, Digits, Name };
  enum class Field : std::uint8_t { None, Year, TwoDigitYear, Month, Day };

  Kind kind = Kind::Literal;
  char byte = 0;                  // Literal: the byte to match
  Field field = Field::None;      // Digits: the field it fills
  std::uint8_t min_digits = 0;    // Digits
  std::uint8_t max_digits = 0;    // Digits
  bool month = false;             // Name: a month name (else a weekday name)
  bool full = false;              // Name: the long form is meant (long names tried first, then short)
};

// The fields captured while matching.
struct Captures {
  std::optional<std::uint32_t> year;
  std::optional<std::uint32_t> month;
  std::optional<std::uint32_t> day;
};

// The vault-relative path of the daily note of `date`, or InvalidPath.
std::expected<std::string, Error> daily_note_path(std::string_view folder, std::string_view format,
                                                  const date::Date& date);

// InvalidPath carrying `path` when one of its '/' segments is "..".
std::expected<void, Error> reject_traversal(std::string_view path);

// The date a note name (file name without folder and ".md") stands for.
std::optional<date::Date> parse_daily_name(std::string_view format, std::string_view name);

// The parts of one format segment, left to right.
std::vector<Part> compile_parts(std::string_view segment);

// Whether the parts match the whole name; the first match found leaves its
// fields in `captures`.
bool match_parts(const std::vector<Part>& parts, std::string_view name, Captures& captures);

}  // namespace templates::daily
