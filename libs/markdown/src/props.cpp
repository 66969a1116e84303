/*
 * Converts frontmatter property values between YAML text, typed values and type names. Raw text is
 * trimmed, parsed as a YAML scalar and turned into a `PropValue`, whose type is then inferred from
 * its key or content. Rendering goes the other way and quotes text that would read back as
 * something else. The calendar checks serve both the conversion and the inference. The type table
 * reader scans for one flat JSON object and keeps the entries it got before the first thing it
 * does not understand.
 */
#include "markdown/props.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "json/number.hpp"
#include "date_shaped.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace markdown::frontmatter::frontmatter_edit {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A whole unsigned decimal number, one leading '+' allowed.
std::optional<std::uint32_t> unsigned_field(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
    // There is no overflow check: the callers here pass at most four characters, so the value
    // stays below 10000.
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return v;
}

// Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
bool leap(std::uint32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Also false when fewer than two bytes are left, so callers need no length check of their own.
bool two_ascii_digits_at(std::string_view s, std::size_t i) {
  return i + 2 <= s.size() && is_ascii_digit(s[i]) && is_ascii_digit(s[i + 1]);
}

// Requires that `two_ascii_digits_at` held for the same position; nothing is checked here.
std::uint32_t two_digit_value(std::string_view s, std::size_t i) {
  return static_cast<std::uint32_t>((s[i] - '0') * 10 + (s[i + 1] - '0'));
}

}  // namespace

namespace value {

// These words are not all the ones `from_types_json` reads: a list is `list` here but `multitext`
// there, so the two functions do not undo each other.
std::string_view type_name(PropType type) {
  switch (type) {
    case PropType::Text: return "text";
    case PropType::Number: return "number";
    case PropType::Checkbox: return "checkbox";
    case PropType::Date: return "date";
    case PropType::DateTime: return "datetime";
    case PropType::List: return "list";
    case PropType::Tags: return "tags";
    case PropType::Aliases: return "aliases";
  }
  return "text";
}

// The match is exact and case-sensitive. An unknown word gives no value, which lets the caller
// skip that entry and go on.
std::optional<PropType> from_types_json(std::string_view word) {
  if (word == "text") return PropType::Text;
  if (word == "number") return PropType::Number;
  if (word == "checkbox") return PropType::Checkbox;
  if (word == "date") return PropType::Date;
  if (word == "datetime") return PropType::DateTime;
  if (word == "multitext") return PropType::List;
  if (word == "tags") return PropType::Tags;
  if (word == "aliases") return PropType::Aliases;
  return std::nullopt;
}

namespace {

// `quote_as_hex` writes a double quote inside the double-quoted form as
// \x22 instead of a backslash and the quote; see `list_item`.
std::string quote(std::string_view s, bool quote_as_hex) {
  std::string out;
  out.reserve(s.size() + 2);
  // The single-quoted form has no escapes except the doubled quote, so `it's` becomes `'it''s'`.
  // Control characters need escapes and therefore the double-quoted form.
  if (!::text::has_control(s)) {
    out.push_back('\'');
    for (char c : s) {
      out.push_back(c);
      if (c == '\'') out.push_back('\'');
    }
    out.push_back('\'');
    return out;
  }
  out.push_back('"');
  for (char c : s) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += quote_as_hex ? "\\x22" : "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        // The cast keeps UTF-8 bytes out of this branch: where `char` is signed, bytes from 0x80
        // up are negative and would be escaped too. A byte of value 1 becomes `\x01`.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

// One item of a flow list. The reader splits a flow list at commas outside
// quotes and knows no escapes there, so an item is quoted when it holds a
// quote character too (a plain `it's` would open a quoted stretch that
// swallows the following items), and a double quote inside the
// double-quoted form is spelled \x22, which the reader decodes.
std::string list_item(const std::string& item) {
  // `plain_ok` checks brackets and quotes only in first place and allows commas further on, so
  // inside a list they are looked for throughout: `a,b` must be written `'a,b'` to stay one item.
  bool plain = plain_ok(item) && item.find_first_of(",[]'\"") == std::string::npos;
  return plain ? item : quote(item, true);
}

}  // namespace

std::string quoted_form(std::string_view s) { return quote(s, false); }

// Tells whether text can be written without quotes and still read back as the same text. When a
// check is in doubt it answers false, since needless quotes do no harm while missing ones change
// the value. Empty text needs quotes because a bare empty value is null in YAML.
bool plain_ok(std::string_view s) {
  if (s.empty()) return false;
  // This is stricter than YAML, which allows some of these before a non-blank: `-a` gets quotes
  // here as well.
  switch (s.front()) {
    case ' ':
    case '-':
    case '?':
    case ':':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '\'':
    case '"':
    case '%':
    case '@':
    case '`': return false;
    default: break;
  }
  // A colon at the end would make the text look like a mapping key.
  if (s.back() == ' ' || s.back() == ':') return false;
  // The reader trims every Unicode white-space character from a scalar, so
  // a text that begins or ends with one (a no-break space, say) must be
  // quoted to read back unchanged.
  if (text::trim(s).size() != s.size()) return false;
  // A colon followed by a space parts key and value, and a hash after a space begins a comment.
  // Without the space both are harmless, so `a:b` and `a#b` stay plain.
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
  static constexpr std::array<std::string_view, 16> kReserved{
      "y", "n", "~", "no", "on", "yes", "off", "nan", "inf", "true", "null", ".nan", ".inf", "false", "-.inf", "+.inf"};
  // Comparing in lower case catches spellings such as `Yes` and `NULL` too.
  std::string lower = text::ascii_lower(s);
  for (auto word : kReserved)
    if (lower == word) return false;
  // Text such as `42` or a date would come back with another type, so it is quoted to remain text.
  if (yaml::is_number(s)) return false;
  if (detail::date_shaped(s)) return false;
  return !::text::has_control(s);
}

std::string render_number(double x) {
  // NaN and infinity have their own YAML spellings and are handled before the general formatter is
  // reached.
  if (std::isnan(x)) return ".nan";
  if (std::isinf(x)) return x > 0 ? ".inf" : "-.inf";
  return json::format_double(x);
}

// Dates are written as they stand, without the check that text goes through. A list goes on one
// line in flow form, and an empty one gives `[]`.
std::string PropValue::render() const {
  struct Visitor {
    std::string operator()(const Text& t) const { return plain_ok(t.text) ? t.text : quoted_form(t.text); }
    std::string operator()(const Number& n) const { return render_number(n.value); }
    std::string operator()(const Checkbox& c) const { return c.value ? "true" : "false"; }
    std::string operator()(const Date& d) const { return d.text; }
    std::string operator()(const DateTime& d) const { return d.text; }
    std::string operator()(const List& l) const {
      std::string out = "[";
      for (std::size_t i = 0; i < l.items.size(); ++i) {
        if (i) out += ", ";
        out += list_item(l.items[i]);
      }
      out += "]";
      return out;
    }
  };
  return std::visit(Visitor{}, data);
}

// Flattens a value to a string for use as a list item. A nested list turns into bracketed text
// without quoting: for `[a, [b, c]]` the second item is the text `[b, c]`. The recursion is as
// deep as the nesting.
std::string item_text(const yaml::Value& v) {
  using V = yaml::Value;
  switch (v.kind()) {
    case V::Kind::Bool: return v.get_if<V::Bool>()->value ? "true" : "false";
    case V::Kind::Number: return render_number(v.get_if<V::Number>()->value);
    case V::Kind::List: {
      // Nesting is bounded by the reader's list depth cap.
      std::string out = "[";
      const auto& items = v.get_if<V::List>()->items;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += item_text(items[i]);
      }
      out += "]";
      return out;
    }
    case V::Kind::Text: return v.get_if<V::Text>()->text;
    case V::Kind::Date: return v.get_if<V::Date>()->text;
    case V::Kind::Raw: return v.get_if<V::Raw>()->text;
  }
  return {};
}

// Maps what the YAML reader found to a property value. Raw values become text, and list items of
// any kind are reduced to strings, so a number or checkbox inside a list loses its type.
PropValue from_yaml_value(const yaml::Value& v) {
  using V = yaml::Value;
  switch (v.kind()) {
    case V::Kind::Text: return PropValue::text(v.get_if<V::Text>()->text);
    case V::Kind::Raw: return PropValue::text(v.get_if<V::Raw>()->text);
    case V::Kind::Bool: return PropValue::checkbox(v.get_if<V::Bool>()->value);
    case V::Kind::Number: return PropValue::number(v.get_if<V::Number>()->value);
    case V::Kind::Date: {
      const std::string& t = v.get_if<V::Date>()->text;
      // Whatever is not a full date and time is stored as a date, even when it names no real day;
      // `infer_type` sorts those out by calling them text.
      return calendar::is_datetime(t) ? PropValue::date_time(t) : PropValue::date(t);
    }
    case V::Kind::List: {
      std::vector<std::string> items;
      for (const auto& item : v.get_if<V::List>()->items) items.push_back(item_text(item));
      return PropValue::list(std::move(items));
    }
  }
  return PropValue::text({});
}

PropValue infer(std::string_view raw) { return from_yaml_value(yaml::parse_scalar(text::trim(raw))); }

// The key wins over the value: under `tags`, even a number is typed as tags. Key names are
// compared in lower case as written, so `Tags` gets no special treatment.
PropType infer_type(std::string_view key, const PropValue& v) {
  std::string_view k = text::trim(key);
  if (k == "tags" || k == "tag") return PropType::Tags;
  if (k == "aliases") return PropType::Aliases;
  switch (v.kind()) {
    case PropValue::Kind::Number: return PropType::Number;
    case PropValue::Kind::Checkbox: return PropType::Checkbox;
    case PropValue::Kind::DateTime: return PropType::DateTime;
    case PropValue::Kind::List: return PropType::List;
    case PropValue::Kind::Text: {
      const std::string& t = v.get_if<PropValue::Text>()->text;
      // Text that holds a date is typed as one although its value is stored as text, so quotes
      // around a date in the source need not hide it.
      if (calendar::is_datetime(t)) return PropType::DateTime;
      if (calendar::is_calendar_date(t)) return PropType::Date;
      return PropType::Text;
    }
    case PropValue::Kind::Date:
      return calendar::is_calendar_date(v.get_if<PropValue::Date>()->text) ? PropType::Date : PropType::Text;
  }
  return PropType::Text;
}

}  // namespace value

namespace calendar {

bool is_calendar_date(std::string_view s) {
  // The length is settled first, so the fixed positions below are in range. It also makes
  // one-digit months fail: `2024-1-05` has nine characters.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  auto year = unsigned_field(s.substr(0, 4));
  auto month = unsigned_field(s.substr(5, 2));
  auto day = unsigned_field(s.substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) return false;
  static constexpr std::array<std::uint32_t, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month was checked to be 1 to 12 before it is used as an index. February gets its extra day
  // here, so 2024-02-29 passes and 2023-02-29 fails.
  std::uint32_t length = kDays[*month - 1] + ((*month == 2 && leap(*year)) ? 1 : 0);
  return *day <= length;
}

bool is_datetime(std::string_view s) {
  if (s.size() <= 10 || !is_calendar_date(s.substr(0, 10)) || (s[10] != 'T' && s[10] != ' ')) return false;
  std::string_view r = s.substr(11);
  if (!r.empty() && r.back() == 'Z') {
    r.remove_suffix(1);
  } else if (r.size() >= 6) {
    // The zone is optional and is cut off before the time is checked. From
    // `2024-01-05T09:30:00+02:00` the rest is `09:30:00+02:00`; its last six characters are the
    // offset, and `09:30:00` is left. A tail that does not have this form stays and must pass as
    // part of the time.
    std::string_view zone = r.substr(r.size() - 6);
    if ((zone[0] == '+' || zone[0] == '-') && two_ascii_digits_at(zone, 1) && zone[3] == ':' &&
        two_ascii_digits_at(zone, 4))
      r.remove_suffix(6);
  }
  // From here the time may be `HH:MM`, `HH:MM:SS`, or the latter with a point and at least one
  // digit. Each length check guards the positions read after it.
  if (r.size() < 5 || !two_ascii_digits_at(r, 0) || r[2] != ':' || !two_ascii_digits_at(r, 3)) return false;
  if (two_digit_value(r, 0) > 23 || two_digit_value(r, 3) > 59) return false;
  if (r.size() == 5) return true;
  // Seconds end at 59, so a leap second written as 60 is refused.
  if (r.size() < 8 || r[5] != ':' || !two_ascii_digits_at(r, 6) || two_digit_value(r, 6) > 59) return false;
  if (r.size() == 8) return true;
  if (r[8] != '.' || r.size() == 9) return false;
  for (char c : r.substr(9))
    if (!is_ascii_digit(c)) return false;
  return true;
}

std::optional<std::uint8_t> two_digits(std::string_view s) {
  if (s.size() != 2 || !two_ascii_digits_at(s, 0)) return std::nullopt;
  // Two digits give at most 99, which fits the narrow type.
  return static_cast<std::uint8_t>(two_digit_value(s, 0));
}

}  // namespace calendar

namespace types_json {

// Returns the bytes between the quotes and the rest after the closing quote, both as views into
// `text`. Escapes are stepped over but not decoded: `"a\"b": 1` gives `a\"b` and `: 1`. A string
// that is not closed gives no value.
std::optional<std::pair<std::string_view, std::string_view>> read_json_string(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return std::pair{text.substr(1, i - 1), text.substr(i + 1)};
    }
  }
  return std::nullopt;
}

// Reads name and type pairs from the object under `"types"`. It does not validate the JSON; at the
// first entry that is not a string, a colon and a string it stops and returns the pairs gathered
// so far.
std::map<std::string, value::PropType> parse_types_json(std::string_view text) {
  std::map<std::string, value::PropType> types;
  constexpr std::string_view kMember = "\"types\"";
  std::string_view rest;
  std::size_t from = 0;
  while (true) {
    std::size_t at = text.find(kMember, from);
    if (at == std::string_view::npos) return types;
    rest = text::trim_start(text.substr(at + kMember.size()));
    // A colon must follow, so the word as a string value is passed over: in `{"a": "types",
    // "types": {}}` the second one is used.
    if (!rest.empty() && rest.front() == ':') break;
    from = at + 1;
  }
  rest = text::trim_start(rest.substr(1));
  if (rest.empty() || rest.front() != '{') return types;
  rest = text::trim_start(rest.substr(1));
  while (!rest.empty() && rest.front() != '}') {
    auto name = read_json_string(rest);
    if (!name) break;
    rest = text::trim_start(name->second);
    if (rest.empty() || rest.front() != ':') break;
    rest = text::trim_start(rest.substr(1));
    auto word = read_json_string(rest);
    if (!word) break;
    // An entry with an unknown type is skipped without ending the loop. When a name is repeated,
    // the last known type wins.
    if (auto type = value::from_types_json(word->first)) types[std::string(name->first)] = *type;
    rest = text::trim_start(word->second);
    if (rest.empty() || rest.front() != ',') break;
    rest = text::trim_start(rest.substr(1));
    // The cap keeps the map from growing with the size of the input.
    if (rest.empty() || types.size() >= kMaxTypedNames) break;
  }
  return types;
}

}  // namespace types_json

}  // namespace markdown::frontmatter::frontmatter_edit
