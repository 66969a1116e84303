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
// Reading, writing and destroying never recurse; copying and comparing
// Values do (nlohmann), so keep depth caps to what the format needs.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json {

using Value = nlohmann::json;
// For records written field by field: members keep the order they were
// added in. Written with the same rules as a Value.
using OrderedValue = nlohmann::ordered_json;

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

// As `parse`, for texts from peers that may send any valid JSON: a number
// too large for a double reads as a float infinity of its sign (written
// as null) where `parse` fails with "number out of range".
std::expected<Value, ParseError> parse_huge_numbers(std::string_view text, std::size_t max_depth);

// Whether `text` is one strict JSON value (same rules and errors as
// `parse`), without building it.
std::expected<void, ParseError> check(std::string_view text, std::size_t max_depth);

// One JSON string token of a larger text: `pos` is the offset of its opening
// quote; gives the decoded string and the offset after the closing quote.
struct StringToken {
  std::string value;
  std::size_t end = 0;
};
std::expected<StringToken, ParseError> read_string_at(std::string_view text, std::size_t pos);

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

std::expected<std::string, WriteError> write_compact_ordered(const OrderedValue& value);
std::expected<std::string, WriteError> write_pretty_ordered(const OrderedValue& value);

// The same names for an OrderedValue argument (templates, so that `nullptr`
// or a braced list still means a Value).
template <class T>
  requires std::same_as<T, OrderedValue>
std::expected<std::string, WriteError> write_compact(const T& value) {
  return write_compact_ordered(value);
}
template <class T>
  requires std::same_as<T, OrderedValue>
std::expected<std::string, WriteError> write_pretty(const T& value) {
  return write_pretty_ordered(value);
}

}  // namespace json
