// Text work of the composed alias tools: the content hash clients hand back
// to guard a write, appending at the end or under a heading, and the JSON
// form of frontmatter values. Pure functions over text in memory.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "markdown/frontmatter.hpp"
#include "mcp/calls/call.hpp"

namespace mcp::calls::text {

// 64-bit FNV-1a of the bytes, as 16 lower-case hex digits.
std::string content_hash(std::string_view text);

// The current text, a blank line when it is not empty, the addition, and a
// final line feed unless the addition ends with one.
std::string join_append(std::string_view current, std::string_view addition);

// The addition placed directly below the first heading line whose title
// equals `heading` (leading `#`s and white space dropped, ASCII case
// ignored), separated by blank lines; `not_found` when no line matches.
std::expected<std::string, call::ToolError> insert_under_heading(std::string_view current, std::string_view heading,
                                                                 std::string_view addition);

// Booleans and lists keep their kind, finite numbers are numbers (others
// null), every text kind is a string.
json::Value yaml_value(const markdown::frontmatter::yaml::Value& value);

}  // namespace mcp::calls::text
