/*
 * Reads typed values out of a View and words the errors when the shape is wrong. A reader tests
 * the kind, then fills its out argument or returns a ReadError made by the helpers here. Readers
 * of lists, maps and records walk their children through callbacks and stop at the first failure.
 * An error starts with an empty path, and each enclosing map or record puts its key in front as
 * the error travels outwards.
 */
#include "json/record.hpp"

#include <fmt/format.h>

namespace json {

std::string ReadError::text() const {
  // A view without text behind it has no position, so the message stands alone.
  if (!position) return message;
  return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

// A path of "a" and "b" gives "a.b". List indexes don't appear, because read_list adds nothing to
// the path.
std::string ReadError::dotted_path() const {
  std::string out;
  for (const auto& k : path) {
    if (!out.empty()) out.push_back('.');
    out += k;
  }
  return out;
}

ReadError invalid_type(const View& found, std::string_view expected) {
  return ReadError{fmt::format("invalid type: {}, expected {}", found.unexpected(), expected), {},
                   found.position(Spot::Value)};
}

ReadError invalid_value(const View& found, std::string_view expected) {
  return ReadError{fmt::format("invalid value: {}, expected {}", found.unexpected(), expected), {},
                   found.position(Spot::Value)};
}

// For callers that word the finding themselves, as read_enum does with "map", instead of having
// the view describe it.
ReadError invalid_value(std::string_view found, std::string_view expected, std::optional<Position> at) {
  return ReadError{fmt::format("invalid value: {}, expected {}", found, expected), {}, at};
}

ReadError invalid_length(std::size_t length, std::string_view expected, std::optional<Position> at) {
  return ReadError{fmt::format("invalid length {}, expected {}", length, expected), {}, at};
}

ReadError missing_field(std::string_view name, std::optional<Position> at) {
  return ReadError{fmt::format("missing field `{}`", name), {}, at};
}

ReadError duplicate_field(std::string_view name, std::optional<Position> at) {
  return ReadError{fmt::format("duplicate field `{}`", name), {}, at};
}

// Calls found.string(), so the view must be of kind String; read_enum tests that first.
ReadError unknown_variant(const View& found, std::span<const std::string_view> names) {
  return ReadError{fmt::format("unknown variant `{}`, expected {}", found.string(), one_of(names)), {},
                   found.position(Spot::Value)};
}

ReadError custom_error(const View& found, std::string message) {
  return ReadError{std::move(message), {}, found.position(Spot::Value)};
}

// Takes the bare reason, not e.message, which already ends in the line and column that text() will
// append.
ReadError from_parse_error(const ParseError& e) { return ReadError{e.reason, {}, Position{e.line, e.column}}; }

// Three names give "one of `a`, `b`, `c`", while two give "`a` or `b`".
std::string one_of(std::span<const std::string_view> names) {
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// Nothing is converted: a number or string is refused, and out then keeps its old value.
ReadResult read(const View& v, bool& out) {
  if (v.kind() != Kind::Boolean) return std::unexpected(invalid_type(v, "a boolean"));
  out = v.boolean();
  return {};
}

ReadResult read(const View& v, std::string& out) {
  if (v.kind() != Kind::String) return std::unexpected(invalid_type(v, "a string"));
  out = std::string(v.string());
  return {};
}

// Accepts integers too, rounding those a double can't hold: 9007199254740993 becomes
// 9007199254740992. Leaves out untouched when it returns false.
static bool number_of(const View& v, double& out) {
  switch (v.kind()) {
    case Kind::Signed: out = static_cast<double>(v.signed_value()); return true;
    case Kind::Unsigned: out = static_cast<double>(v.unsigned_value()); return true;
    case Kind::Float: out = v.float_value(); return true;
    default: return false;
  }
}

ReadResult read(const View& v, double& out) {
  if (!number_of(v, out)) return std::unexpected(invalid_type(v, "f64"));
  return {};
}

ReadResult read(const View& v, float& out) {
  double d;
  if (!number_of(v, d)) return std::unexpected(invalid_type(v, "f32"));
  out = static_cast<float>(d);
  return {};
}

// Takes a value of any kind, so no type error arises here.
ReadResult read(const View& v, Value& out) {
  out = to_value(v);
  return {};
}

// Range check shared by the integer types; s and u may each be null, and only the given ones are
// written. The Unsigned branch tests max alone, which is enough while min is zero or less.
ReadResult read_integer(const View& v, std::int64_t min, std::uint64_t max, std::string_view name, std::int64_t* s,
                        std::uint64_t* u) {
  if (v.kind() == Kind::Unsigned) {
    std::uint64_t x = v.unsigned_value();
    if (x > max) return std::unexpected(invalid_value(v, name));
    if (s) *s = static_cast<std::int64_t>(x);
    if (u) *u = x;
    return {};
  }
  if (v.kind() == Kind::Signed) {
    std::int64_t x = v.signed_value();
    // The sign is tested before the cast, since -1 as unsigned would be 18446744073709551615 and
    // fail against a max of 127 even when min allows it.
    if (x < min || (x >= 0 && static_cast<std::uint64_t>(x) > max)) return std::unexpected(invalid_value(v, name));
    if (s) *s = x;
    if (u) *u = static_cast<std::uint64_t>(x);
    return {};
  }
  return std::unexpected(invalid_type(v, name));
}

ReadResult read_list(const View& v, FunctionRef<ReadResult(const View&)> elem) {
  if (v.kind() != Kind::Array) return std::unexpected(invalid_type(v, "a sequence"));
  // Starts out as success, so an empty array passes without elem being called.
  ReadResult result;
  v.elements([&](const View& e) {
    result = elem(e);
    return result.has_value();
  });
  return result;
}

ReadResult read_map(const View& v, FunctionRef<ReadResult(std::string_view, const View&)> entry) {
  if (v.kind() != Kind::Object) return std::unexpected(invalid_type(v, "a map"));
  ReadResult result;
  v.members([&](const Member& m) {
    result = entry(m.key, m.value);
    // Inserting at the front keeps the outermost key first: an inner failure under "b" inside "a"
    // ends up as a, b.
    if (!result) result.error().path.insert(result.error().path.begin(), std::string(m.key));
    return result.has_value();
  });
  return result;
}

static bool find(std::span<const std::string_view> names, std::string_view word, std::size_t& index) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == word) {
      index = i;
      return true;
    }
  }
  return false;
}

// Accepts a bare name, or a map whose single key is the name and whose value is empty. index is
// written only when the whole value is accepted.
ReadResult read_enum(const View& v, std::span<const std::string_view> names, std::size_t& index) {
  bool toml = v.origin() == Origin::Toml;
  if (v.kind() == Kind::String) {
    if (!find(names, v.string(), index)) return std::unexpected(unknown_variant(v, names));
    return {};
  }
  if (v.kind() != Kind::Object) {
    if (toml) return std::unexpected(custom_error(v, "wanted string or table"));
    return std::unexpected(invalid_type(v, "string or map"));
  }
  // Past this test there is exactly one member, so the callback below has one key to judge.
  if (v.size() != 1) {
    if (!toml) return std::unexpected(invalid_value("map", "map with a single key", v.position(Spot::Value)));
    return std::unexpected(custom_error(v, v.size() == 0 ? "wanted exactly 1 element, found 0 elements"
                                                         : "wanted exactly 1 element, more than 1 element"));
  }
  ReadResult result;
  v.members([&](const Member& m) {
    std::size_t at = 0;
    if (!find(names, m.key, at)) {
      // Built by hand because the fault lies in the key: unknown_variant would quote and locate
      // the view's own value.
      result = std::unexpected(
          ReadError{fmt::format("unknown variant `{}`, expected {}", m.key, one_of(names)), {}, m.key_end});
      return false;
    }
    // TOML has no null, so an empty table or array stands for "no data" there; elsewhere it must
    // be null, as in {"red": null}.
    bool unit = toml ? ((m.value.kind() == Kind::Object || m.value.kind() == Kind::Array) && m.value.size() == 0)
                     : m.value.is_null();
    if (!unit) {
      result = std::unexpected(invalid_type(m.value, "unit variant"));
      return false;
    }
    index = at;
    // Ends the walk; result is still success.
    return false;
  });
  return result;
}

// Takes an object matched by name or an array matched by the order of fields. Fields read before a
// failure are not undone.
ReadResult read_record(const View& v, std::string_view name, std::span<const Field> fields) {
  if (v.kind() == Kind::Object) {
    // One flag per field, by index: it catches repeated keys during the walk and missing required
    // fields after it.
    std::vector<bool> seen(fields.size(), false);
    ReadResult result;
    v.members([&](const Member& m) {
      std::size_t i = 0;
      while (i < fields.size() && fields[i].name != m.key) ++i;
      if (i == fields.size()) return true;  // unknown keys are skipped unread
      if (seen[i]) {
        result = std::unexpected(duplicate_field(m.key, m.key_end));
        return false;
      }
      seen[i] = true;
      // Running the read here means a bad value is reported ahead of any missing field.
      result = fields[i].read(m.value);
      if (!result) result.error().path.insert(result.error().path.begin(), std::string(m.key));
      return result.has_value();
    });
    if (!result) return result;
    // With several fields missing, the first in the order of fields is named, placed at the end of
    // the object.
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !seen[i]) return std::unexpected(missing_field(fields[i].name, v.position(Spot::End)));
    return {};
  }
  if (v.kind() == Kind::Array) {
    std::size_t i = 0;
    ReadResult result;
    v.elements([&](const View& e) {
      if (i == fields.size()) {
        // Past the last field: TOML ignores the rest; JSON text refuses the
        // element as a syntax error of the array.
        if (v.origin() == Origin::Text)
          result = std::unexpected(ReadError{"trailing characters", {}, e.position(Spot::Begin)});
        return false;
      }
      result = fields[i].read(e);  // positions add nothing to the path
      ++i;
      return result.has_value();
    });
    if (!result) return result;
    // A Value's surplus elements end the walk without an error and are refused here, so a bad
    // element among the fields is reported first. Three elements for two fields give "invalid
    // length 3".
    if (v.size() > fields.size() && v.origin() == Origin::Value)
      return std::unexpected(invalid_length(v.size(), "fewer elements in array", std::nullopt));
    // i counts the elements read. With three required fields and two elements, k is 2: "invalid
    // length 2, expected struct ... with 3 elements". Optional fields at the tail may be left out.
    for (std::size_t k = i; k < fields.size(); ++k)
      if (fields[k].required)
        return std::unexpected(invalid_length(
            k, fmt::format("struct {} with {} elements", name, fields.size()), v.position(Spot::BeforeEnd)));
    return {};
  }
  return std::unexpected(invalid_type(v, fmt::format("struct {}", name)));
}

ReadResult read_text(std::string_view text, std::size_t max_depth, FunctionRef<ReadResult(const View&)> read_root) {
  auto doc = Document::parse(text, max_depth);
  if (!doc) return std::unexpected(from_parse_error(doc.error()));
  // doc is local and is destroyed on return, so read_root must copy out what it wants to keep.
  return read_root(doc->root());
}

}  // namespace json
