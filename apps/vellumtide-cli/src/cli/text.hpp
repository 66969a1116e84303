// The text printed for a successful result without `--json`: a pure function
// of the subcommand and the result, each subcommand printing through its own
// `render`. It never fails; a missing key or a value of the wrong type
// prints a fixed default. Every line ends with "\n".
//
// The readers below are what the renderers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "json/json.hpp"

namespace cli::text {

std::string render(const args::Command& command, const json::Value& result);

// The member under `key`, or null.
const json::Value& member(const json::Value& v, std::string_view key);
// The text under `key`, or empty.
std::string_view text_field(const json::Value& v, std::string_view key);
// The whole number of 0 or more under `key`, or 0.
std::uint64_t count_field(const json::Value& v, std::string_view key);
// True only for `true` under `key`.
bool flag(const json::Value& v, std::string_view key);
// The array under `key`, or an empty one.
const json::Value& list(const json::Value& v, std::string_view key);
// The number under `key` as a double, or 0.
double score(const json::Value& v, std::string_view key);
// Appends `s` and a line feed.
void line(std::string& out, std::string_view s);
// The value as indented JSON and a line feed.
void json_text(const json::Value& r, std::string& out);
// Appends one tag-tree node and its children, two spaces per level.
void tag_node(const json::Value& node, std::size_t depth, std::string& out);

}  // namespace cli::text
