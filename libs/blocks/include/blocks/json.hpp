// JSON tools that never decode: checking, pretty-printing and minifying JSON
// text as walks over its characters, keeping key order, the spelling of
// numbers and every escape exactly as written; only the white space between
// tokens changes. Plus finding the JSON value inside a code block's body and
// rewriting that value in a note.
//
// Bounds: every check refuses a text over `kMaxJsonBytes` before any work.
// Nesting is tracked with an explicit stack, never by recursion, so any
// depth that fits the size limit is handled. What `check_json` accepts is
// exactly strict RFC 8259 (and a leading byte-order mark), with numbers that
// overflow a double refused.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "blocks/error.hpp"

namespace blocks::json {

inline constexpr std::size_t kMaxJsonBytes = 1048576;
// `format_json` refuses to write more than this (a note's largest size).
inline constexpr std::size_t kMaxFormattedBytes = 52428800;

// Success, or InvalidJson at the fault's 1-based line and column (the column
// counts characters).
std::expected<void, Error> check_json(std::string_view text);
// Two spaces per level, every comma ending a line, empty containers as
// "{}" and "[]", no final line break. Refused when the output would pass
// `kMaxFormattedBytes` (deep nesting: the indentation grows quadratically).
std::expected<std::string, Error> format_json(std::string_view text);
// Every white space between tokens removed.
std::expected<std::string, Error> minify_json(std::string_view text);

// Appends a line feed and two spaces per level of `depth`.
void newline(std::string& out, std::size_t depth);

// The byte range of the JSON object or array `text` holds once trimmed (and
// once one pair of enclosing backticks is removed), or none.
std::optional<Range> json_span(std::string_view text);

// `text` with CRLF line endings when `reference` holds a CRLF anywhere;
// otherwise `text` unchanged.
std::string match_line_endings(std::string_view reference, std::string text);

using Transform = std::expected<std::string, Error> (*)(std::string_view);

// Applies `transform` (`format_json` or `minify_json`) to the JSON value in
// the code block at `index`; the caret goes to the value's start.
std::expected<Edited, Error> rewrite(std::string_view note, std::size_t index, Transform transform);

}  // namespace blocks::json
