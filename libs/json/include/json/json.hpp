// JSON values, strict reading and canonical writing.
//
// A `json::Value` is an nlohmann::json: objects keep their members in byte
// order of the keys, numbers keep their kind (signed, unsigned, float).
// Reading is strict RFC 8259 with a caller-given depth cap; writing never
// throws: a value that cannot be written (invalid UTF-8) is an error value.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json {

using Value = nlohmann::json;

// Why a text is not JSON. `message` names line and column and never quotes
// the input.
struct ParseError {
  std::string message;
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in bytes
};

struct WriteError {
  std::string message;
};

std::expected<Value, ParseError> parse(std::string_view text, std::size_t max_depth);

// Compact form: no spaces, keys in byte order, minimal escaping.
std::expected<std::string, WriteError> write_compact(const Value& value);
// Pretty form: two spaces per level, `": "` after keys, `{}`/`[]` when empty,
// no final newline.
std::expected<std::string, WriteError> write_pretty(const Value& value);

}  // namespace json
