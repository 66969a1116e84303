/*
 * Turns nlohmann's throwing parser and serializer into calls that return error values with fixed
 * messages.
 */
#include "json/json.hpp"

namespace json {

std::expected<Value, ParseError> parse(std::string_view text, std::size_t max_depth) {
  (void)max_depth;
  try {
    return Value::parse(text);
  } catch (const std::exception&) {
    return std::unexpected(ParseError{"invalid json", 1, 1});
  }
}

std::expected<std::string, WriteError> write_compact(const Value& value) {
  try {
    // Indent -1 puts everything on one line; the strict handler makes invalid UTF-8 throw, so it
    // reaches the catch instead of being replaced or dropped.
    return value.dump(-1, ' ', false, Value::error_handler_t::strict);
  } catch (const std::exception&) {
    return std::unexpected(WriteError{"invalid utf-8 in a string"});
  }
}

std::expected<std::string, WriteError> write_pretty(const Value& value) {
  try {
    return value.dump(2, ' ', false, Value::error_handler_t::strict);
  } catch (const std::exception&) {
    return std::unexpected(WriteError{"invalid utf-8 in a string"});
  }
}

}  // namespace json
