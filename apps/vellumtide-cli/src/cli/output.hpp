// The JSON envelope `{error, ok, result}`, the indented JSON text printed
// with `--json`, the printing of an error on both streams, and the count
// reader used after a template insertion. Nothing here fails.
#pragma once

#include <cstdint>
#include <string>

#include "cli/error.hpp"
#include "json/json.hpp"

namespace cli::output {

inline constexpr std::string_view kNotSerialisable = R"({"ok":false,"error":{"code":"not_serialisable"}})";

json::Value envelope(json::Value result);
json::Value envelope(const error::Error& e);

// Two spaces per level, no final line feed; the fixed not_serialisable text
// when the value cannot be written.
std::string pretty(const json::Value& value);

// The envelope on standard output when `as_json`, the "vellumtide-cli: "
// line on standard error, and the usage text after a usage error.
void fail(const error::Error& e, bool as_json);

// The value when it is a whole number of 0 or more, else 0.
std::uint64_t count_of(const json::Value& value);

// The `inserted` member when it is a whole number of 0 or more, else 0.
std::uint64_t field_count(const json::Value& value);

// Writes all of `text` to a file descriptor, retrying short writes.
void write_all(int fd, std::string_view text);

}  // namespace cli::output
