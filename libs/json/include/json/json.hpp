// JSON values, strict reading and canonical writing.
//
// A `json::Value` is an nlohmann::json: objects keep their members in byte
// order of the keys, numbers keep their kind (signed, unsigned, float).
// Reading is strict RFC 8259 with a caller-given depth cap and never recurses;
// writing never throws: a value that cannot be written (invalid UTF-8) is an
// error value.
//
// Numbers read as: a whole number without sign that fits 64 bits is unsigned;
// a negative whole number that fits is signed; everything else (a fraction,
// an exponent, "-0", a whole number too large for 64 bits) is a float. A
// number too large for a double is an error ("number out of range").
// A member that stands twice in an object keeps its last value here; readers
// that must refuse duplicates use `json::Document` (json/document.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json {

using Value = nlohmann::json;

// Why a text is not JSON. Never quotes the input.
struct ParseError {
  std::string message;     // "{reason} at line {line} column {column}"
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // bytes of that line read when the fault was found
                           // (so the column of the faulty byte; the length of
                           // the last line when the text ends too early)
  std::string reason;      // the fault alone, e.g. "expected value"
};

struct WriteError {
  std::string message;
};

// `max_depth` is the greatest number of nested arrays and objects, the
// outermost one included: 0 admits only a scalar, 127 admits 127 levels.
std::expected<Value, ParseError> parse(std::string_view text, std::size_t max_depth);

// Compact form: no spaces, keys in byte order, minimal escaping.
std::expected<std::string, WriteError> write_compact(const Value& value);
// Pretty form: two spaces per level, `": "` after keys, `{}`/`[]` when empty,
// no final newline.
//
// Both forms escape `"` and `\` with a backslash, U+0008, U+0009, U+000A,
// U+000C and U+000D as \b \t \n \f \r and other characters below U+0020 as
// \u00xx (lower-case hex); everything else, `/` and non-ASCII included, is
// written as it is. Floats are spelt by `format_double` (json/number.hpp);
// a float that is not finite is written as null.
std::expected<std::string, WriteError> write_pretty(const Value& value);

}  // namespace json
