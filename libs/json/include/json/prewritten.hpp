// Values written ahead as text, and writing pretty text in pieces.
//
// A pre-written value holds compact JSON text, for a result too large to be
// held as a tree (a year of agenda items is tens of megabytes of text and
// about five times that as a tree). Both writers of json/json.hpp put the
// text in its place as the value it spells, the pretty writer indenting it
// at its depth, so the text must be exactly what `write_compact` gives for
// that value (keys in byte order, strings as `append_string` writes them).
// To everything else it is a binary value: only callers that ask for
// pre-written results are given one.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace json {

Value prewritten(std::vector<std::uint8_t> compact_text);
bool is_prewritten(const Value& value);

// Appends `s` as a JSON string token, escaped as both writers escape it;
// fails, appending nothing, when `s` is not valid UTF-8.
std::expected<void, WriteError> append_string(std::string& out, std::string_view s);

// The pretty form of `write_pretty` given to `sink` in pieces of about a
// megabyte, so that a large text is never held whole; nothing is given when
// the value cannot be written.
std::expected<void, WriteError> write_pretty_to(const Value& value, const std::function<void(std::string_view)>& sink);

}  // namespace json
