// Typed reading of records and their values from any `json::View`, with the
// messages every reader of the program shares:
//   "missing field `{}`"            a required field is absent
//   "duplicate field `{}`"          a field stands twice (JSON text only)
//   "invalid type: {}, expected {}" a value of the wrong kind
//   "invalid value: {}, expected {}" the right kind, out of range
//   "invalid length {}, expected {}" an array of the wrong length
//   "unknown variant `{}`, expected {}" a word outside an enumeration
// The found value is named by `View::unexpected()`. A failure knows the keys
// that led to it (for TOML's "in `a.b`") and, for JSON text, where the reader
// stood (" at line {} column {}").
//
// A record is read from an object (fields by key, unknown keys skipped,
// duplicates refused in text), from an array (the positional form: fields in
// declaration order), or fails with "invalid type: {}, expected struct {Name}".
// The first failure ends the reading. Nothing here throws or recurses beyond
// the document's own depth.
//
//   ControlFile c;
//   auto r = json::read_record(view, "ControlFile", {
//       json::required("port", c.port), json::required("token", c.token),
//       json::defaulted("pid", c.pid),
//       json::custom("started", true, [&](const json::View& v) { return json::read(v, c.started); }),
//   });
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/document.hpp"
#include "json/view.hpp"

namespace json {

struct ReadError {
  std::string message;
  std::vector<std::string> path;     // keys from the outermost record down to the failing value
  std::optional<Position> position;  // JSON text only

  // The message, followed by " at line {} column {}" when positioned.
  std::string text() const;
  // The path joined by dots, e.g. "editor.font_size"; empty at the top.
  std::string dotted_path() const;
};

using ReadResult = std::expected<void, ReadError>;

// --- messages -----------------------------------------------------------

ReadError invalid_type(const View& found, std::string_view expected);
ReadError invalid_value(const View& found, std::string_view expected);
// For a found value named by text (e.g. "map").
ReadError invalid_value(std::string_view found, std::string_view expected, std::optional<Position> at);
ReadError invalid_length(std::size_t length, std::string_view expected, std::optional<Position> at);
ReadError missing_field(std::string_view name, std::optional<Position> at);
ReadError duplicate_field(std::string_view name, std::optional<Position> at);
ReadError unknown_variant(const View& found, std::span<const std::string_view> names);
// Failure with a message of the caller's own, placed at `found`.
ReadError custom_error(const View& found, std::string message);
// A syntax error of JSON text as a read failure (message = reason, positioned).
ReadError from_parse_error(const ParseError& e);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

// --- values -------------------------------------------------------------

ReadResult read(const View& v, bool& out);         // "a boolean"
ReadResult read(const View& v, std::string& out);  // "a string"
ReadResult read(const View& v, double& out);       // any number, "f64"
ReadResult read(const View& v, float& out);        // any number, narrowed, "f32"
ReadResult read(const View& v, Value& out);        // any value, never fails

// Whole numbers: a float is an invalid type, an integer out of range an
// invalid value; expectation "u8", "u16", "u32", "u64", "i8", ... "i64".
ReadResult read_integer(const View& v, std::int64_t min, std::uint64_t max, std::string_view name,
                        std::int64_t* s, std::uint64_t* u);

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
ReadResult read(const View& v, T& out) {
  constexpr std::string_view names_u[] = {"u8", "u16", "u32", "u64"};
  constexpr std::string_view names_s[] = {"i8", "i16", "i32", "i64"};
  constexpr int idx = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
  if constexpr (std::is_signed_v<T>) {
    std::int64_t x = 0;
    auto r = read_integer(v, std::numeric_limits<T>::min(), static_cast<std::uint64_t>(std::numeric_limits<T>::max()),
                          names_s[idx], &x, nullptr);
    if (r) out = static_cast<T>(x);
    return r;
  } else {
    std::uint64_t x = 0;
    auto r = read_integer(v, 0, std::numeric_limits<T>::max(), names_u[idx], nullptr, &x);
    if (r) out = static_cast<T>(x);
    return r;
  }
}

// Null reads as absent; anything else as a T.
template <class T>
ReadResult read(const View& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T t{};
  auto r = read(v, t);
  if (r) out = std::move(t);
  return r;
}

// Reads each element with `elem`; "a sequence".
ReadResult read_list(const View& v, FunctionRef<ReadResult(const View&)> elem);
// Reads each member with `entry(key, value)`, adding the key to a failure's
// path; "a map".
ReadResult read_map(const View& v, FunctionRef<ReadResult(std::string_view, const View&)> entry);

template <class T>
ReadResult read(const View& v, std::vector<T>& out) {
  std::vector<T> items;
  auto r = read_list(v, [&](const View& e) -> ReadResult {
    T t{};
    auto er = read(e, t);
    if (er) items.push_back(std::move(t));
    return er;
  });
  if (r) out = std::move(items);
  return r;
}

template <class T>
ReadResult read(const View& v, std::map<std::string, T, std::less<>>& out) {
  std::map<std::string, T, std::less<>> items;
  auto r = read_map(v, [&](std::string_view k, const View& e) -> ReadResult {
    T t{};
    auto er = read(e, t);
    if (er) items.insert_or_assign(std::string(k), std::move(t));
    return er;
  });
  if (r) out = std::move(items);
  return r;
}

template <class T>
ReadResult read(const View& v, std::map<std::string, T>& out) {
  std::map<std::string, T> items;
  auto r = read_map(v, [&](std::string_view k, const View& e) -> ReadResult {
    T t{};
    auto er = read(e, t);
    if (er) items.insert_or_assign(std::string(k), std::move(t));
    return er;
  });
  if (r) out = std::move(items);
  return r;
}

// An enumeration: the index of its word in `names`. Accepts the word as a
// string and the single-key form (JSON: an object whose one key is the word
// and whose value is null; TOML: a table whose one key is the word and whose
// value is an empty table or array).
ReadResult read_enum(const View& v, std::span<const std::string_view> names, std::size_t& index);

// --- records ------------------------------------------------------------

// One declared field: its key, whether it must be present (a missing
// optional field keeps what the target already holds), and how to read it.
struct Field {
  std::string_view name;
  bool required;
  FunctionRef<ReadResult(const View&)> read;
};

namespace detail {
template <class T>
struct Into {
  T* target;
  ReadResult operator()(const View& v) const { return json::read(v, *target); }
};
}  // namespace detail

// The helpers below return fields that refer to temporaries of the calling
// expression: build them inside the read_record call.
template <class T>
struct BoundField {
  std::string_view name;
  bool required;
  detail::Into<T> into;
  operator Field() const& { return Field{name, required, into}; }
};

template <class T>
BoundField<T> required(std::string_view name, T& target) {
  return {name, true, {&target}};
}
template <class T>
BoundField<T> defaulted(std::string_view name, T& target) {
  return {name, false, {&target}};
}
template <class F>
Field custom(std::string_view name, bool required, F&& f) {
  return Field{name, required, f};
}

// Reads the record named `name` ("ControlFile": messages say "struct
// ControlFile" and "struct ControlFile with {n} elements").
//
// Object: members in the document's order; a declared key is read by its
// field, a second occurrence fails "duplicate field"; other keys are
// skipped unread. Then the first required field absent, in declaration
// order, fails "missing field".
// Array: element i is field i. A required field beyond the end fails
// "invalid length {i}, expected struct {name} with {n} elements". Elements
// beyond the last field: ignored in TOML; in a Value, "invalid length {len},
// expected fewer elements in array" once the fields are read; in JSON text,
// the syntax error "trailing characters".
ReadResult read_record(const View& v, std::string_view name, std::span<const Field> fields);

inline ReadResult read_record(const View& v, std::string_view name, std::initializer_list<Field> fields) {
  return read_record(v, name, std::span<const Field>(fields.begin(), fields.size()));
}

// Parses `text` as a json::Document and hands its root to `read_root`; a
// syntax error becomes a ReadError.
ReadResult read_text(std::string_view text, std::size_t max_depth, FunctionRef<ReadResult(const View&)> read_root);

}  // namespace json
