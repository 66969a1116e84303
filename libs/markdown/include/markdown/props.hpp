// Typed property values of a note's frontmatter, their one-line rendering,
// type inference, and the reader of a vault's property-types file.
//
// Nothing here fails: every value has a rendering, every text infers a
// type, and a damaged types file yields the entries read before the damage
// (at most `kMaxTypedNames` names). A rendered value reads back through the
// frontmatter reader as the same value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "markdown/frontmatter.hpp"

namespace markdown::frontmatter::frontmatter_edit {

namespace value {

// One typed value. Dates keep their text as written.
struct PropValue {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Number {
    double value = 0;
    bool operator==(const Number&) const = default;
  };
  struct Checkbox {
    bool value = false;
    bool operator==(const Checkbox&) const = default;
  };
  struct Date {
    std::string text;
    bool operator==(const Date&) const = default;
  };
  struct DateTime {
    std::string text;
    bool operator==(const DateTime&) const = default;
  };
  struct List {
    std::vector<std::string> items;
    bool operator==(const List&) const = default;
  };

  enum class Kind : std::uint8_t { Text, Number, Checkbox, Date, DateTime, List };

  std::variant<Text, Number, Checkbox, Date, DateTime, List> data;

  static PropValue text(std::string s) { return {Text{std::move(s)}}; }
  static PropValue number(double d) { return {Number{d}}; }
  static PropValue checkbox(bool b) { return {Checkbox{b}}; }
  static PropValue date(std::string s) { return {Date{std::move(s)}}; }
  static PropValue date_time(std::string s) { return {DateTime{std::move(s)}}; }
  static PropValue list(std::vector<std::string> items = {}) { return {List{std::move(items)}}; }

  Kind kind() const { return static_cast<Kind>(data.index()); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }

  // The one-line frontmatter text of the value.
  std::string render() const;

  bool operator==(const PropValue&) const = default;
};

// Property types; `Tags` and `Aliases` are lists that only the key decides.
enum class PropType : std::uint8_t { Text, Number, Checkbox, Date, DateTime, List, Tags, Aliases };

// "text", "number", "checkbox", "date", "datetime", "list", "tags", "aliases".
std::string_view type_name(PropType type);

// The type of a types-file word: "text", "number", "checkbox", "date",
// "datetime", "multitext" (a list), "tags", "aliases"; exact, case-sensitive.
std::optional<PropType> from_types_json(std::string_view word);

// The text as a single-quoted scalar, or double-quoted with escapes when it
// holds a control character.
std::string quoted_form(std::string_view s);
// Whether the text reads back as itself when written unquoted.
bool plain_ok(std::string_view s);
// Shortest round-trip spelling: 5.0, 0.25, 1e16, -1.5e-5, .nan, .inf, -.inf.
std::string render_number(double x);

PropValue from_yaml_value(const yaml::Value& v);
// A value typed by a user, read as a frontmatter scalar.
PropValue infer(std::string_view raw);
PropType infer_type(std::string_view key, const PropValue& v);
// The text of one list item.
std::string item_text(const yaml::Value& v);

}  // namespace value

namespace calendar {

// YYYY-MM-DD naming a day that exists (each field an unsigned decimal,
// which may carry one leading '+').
bool is_calendar_date(std::string_view s);
// A calendar date, 'T' or a space, HH:MM[:SS[.fraction]], then an optional
// 'Z' or ±HH:MM zone.
bool is_datetime(std::string_view s);
// The value of exactly two ASCII digits.
std::optional<std::uint8_t> two_digits(std::string_view s);

}  // namespace calendar

namespace types_json {

inline constexpr std::size_t kMaxTypedNames = 4096;

// Property name to type, from the "types" object of the file's text.
std::map<std::string, value::PropType> parse_types_json(std::string_view text);

// The content of the JSON string at the start of `text` (escapes left as
// written) and the text after its closing quote.
std::optional<std::pair<std::string_view, std::string_view>> read_json_string(std::string_view text);

}  // namespace types_json

}  // namespace markdown::frontmatter::frontmatter_edit
