#include "json/record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/document.hpp"

namespace {

// A record shaped like the program's stored events: two required fields, the
// rest optional.
struct Event {
  // Their absence is an error that names the field; the members below may be left out.
  std::string title, start;
  std::optional<std::string> tz;
  // Null is no substitute for an empty list here: it fails with "expected a sequence".
  std::vector<std::string> tags;
  // Null leaves this empty, and a number outside 0 to 255 is refused, not cut down.
  std::optional<std::uint8_t> priority;
};

// Reads an Event from an object by key or from an array by position, in the order listed here.
// Moving an entry changes what an array means, and adding one changes the "with 5 elements" in the
// length error. The second argument is the name that errors show after "struct".
json::ReadResult read_event(const json::View& v, Event& e) {
  return json::read_record(v, "Event",
                           {json::required("title", e.title), json::required("start", e.start),
                            json::defaulted("tz", e.tz), json::defaulted("tags", e.tags),
                            json::defaulted("priority", e.priority)});
}

// Reads `text` both as a Value and as JSON text; returns the failure texts.
struct Both {
  // An empty string means that this form was read without an error.
  std::string value, text;
};

// `src` must be valid JSON within 16 levels, since the parsed value is used right after the check.
// Both reads fill the same Event, which is dropped at the end; only the messages are returned.
Both event_errors(const std::string& src) {
  Both out;
  Event e;
  auto v = json::parse(src, 16);
  EXPECT_TRUE(v.has_value()) << src;
  if (auto r = read_event(json::ValueView(*v), e); !r) out.value = r.error().text();
  // The text reader makes the root view itself and hands it to the callback, so the record is read
  // while the text is being parsed.
  if (auto r = json::read_text(src, 16, [&](const json::View& root) { return read_event(root, e); }); !r)
    out.text = r.error().text();
  return out;
}

TEST(Record, ReadsObjectsAndArrays) {
  // The first source has its fields out of order and an unknown key, given twice and with nested
  // data, which is skipped without an error. The second stops after the required values, and the
  // third gives null or an empty list for the rest.
  for (const char* src : {R"({"start": "2024-01-01", "title": "lunch", "colour": [1, {"x": null}], "colour": 2})",
                          R"(["lunch", "2024-01-01"])", R"(["lunch", "2024-01-01", null, [], null])"}) {
    Event e;
    e.tz = "kept?";
    auto r = json::read_text(src, 16, [&](const json::View& root) { return read_event(root, e); });
    ASSERT_TRUE(r.has_value()) << src << ": " << r.error().text();
    EXPECT_EQ(e.title, "lunch");
    EXPECT_EQ(e.start, "2024-01-01");
    EXPECT_TRUE(e.tags.empty());
  }
  Event e;
  auto v = json::parse(R"({"title": "t", "start": "s", "tz": "", "tags": ["b", "a", "b"], "priority": null})", 8);
  ASSERT_TRUE(read_event(json::ValueView(*v), e).has_value());
  // An empty string is a value of its own, distinct from no value.
  EXPECT_EQ(e.tz, std::optional<std::string>(""));
  // Order and repeats are kept, as in a list and not a set.
  EXPECT_EQ(e.tags, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_FALSE(e.priority.has_value());
}

TEST(Record, FailureMessagesInBothForms) {
  struct Case {
    std::string src;
    std::string value;  // as a Value
    std::string text;   // as JSON text
  };
  const Case cases[] = {
      {"{}", "missing field `title`", "missing field `title` at line 1 column 2"},
      {R"({"title": "t"})", "missing field `start`", "missing field `start` at line 1 column 14"},
      {R"({"title": 5, "start": "s"})", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string at line 1 column 11"},
      // Both bad: a Value is read in key order, the text in source order.
      {R"({"title": 5, "start": true})", "invalid type: boolean `true`, expected a string",
       "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"title": "t", "start": "s", "tags": null})", "invalid type: null, expected a sequence",
       "invalid type: null, expected a sequence at line 1 column 41"},
      {R"({"title": "t", "start": "s", "tags": ["a", 1.5]})", "invalid type: floating point `1.5`, expected a string",
       "invalid type: floating point `1.5`, expected a string at line 1 column 46"},
      {R"({"title": {"a": 1}, "start": "s"})", "invalid type: map, expected a string",
       "invalid type: map, expected a string at line 1 column 10"},
      {R"({"title": "t", "start": "s", "priority": 300})", "invalid value: integer `300`, expected u8",
       "invalid value: integer `300`, expected u8 at line 1 column 44"},
      {R"({"title": "t", "start": "s", "priority": -1})", "invalid value: integer `-1`, expected u8",
       "invalid value: integer `-1`, expected u8 at line 1 column 43"},
      {R"({"title": "t", "start": "s", "priority": 16.0})", "invalid type: floating point `16.0`, expected u8",
       "invalid type: floating point `16.0`, expected u8 at line 1 column 45"},
      {"[]", "invalid length 0, expected struct Event with 5 elements",
       "invalid length 0, expected struct Event with 5 elements at line 1 column 1"},
      {"[\"t\"\n]", "invalid length 1, expected struct Event with 5 elements",
       "invalid length 1, expected struct Event with 5 elements at line 2 column 0"},
      {R"(["t", "s", null, [], null, 6])", "invalid length 6, expected fewer elements in array",
       "trailing characters at line 1 column 28"},
      {R"("lunch")", "invalid type: string \"lunch\", expected struct Event",
       "invalid type: string \"lunch\", expected struct Event at line 1 column 7"},
      {"1e20", "invalid type: floating point `100000000000000000000.0`, expected struct Event",
       "invalid type: floating point `100000000000000000000.0`, expected struct Event at line 1 column 4"},
      {"null", "invalid type: null, expected struct Event", "invalid type: null, expected struct Event at line 1 column 4"},
      {R"(["a\"b\n"])", "invalid length 1, expected struct Event with 5 elements",
       "invalid length 1, expected struct Event with 5 elements at line 1 column 9"},
  };
  // Each source goes through both forms, so a change to one that leaves the other behind shows up
  // here.
  for (const auto& c : cases) {
    Both b = event_errors(c.src);
    EXPECT_EQ(b.value, c.value) << c.src;
    EXPECT_EQ(b.text, c.text) << c.src;
  }
}

TEST(Record, DuplicatesAreRefusedInTextOnly) {
  Event e;
  auto r = json::read_text(R"({"title": "a", "start": "s",
  "title": "b"})",
                           16, [&](const json::View& root) { return read_event(root, e); });
  ASSERT_FALSE(r.has_value());
  // The fault is found once the second key is read, before its value: two spaces and the seven
  // characters of the quoted key end at column 9.
  EXPECT_EQ(r.error().text(), "duplicate field `title` at line 2 column 9");
  // The plain reader keeps the last one.
  auto v = json::parse(R"({"title": "a", "start": "s", "title": "b"})", 4);
  // A parsed value holds one member per key, so the record reader has no duplicate to see.
  ASSERT_TRUE(read_event(json::ValueView(*v), e).has_value());
  EXPECT_EQ(e.title, "b");
}

TEST(Record, SyntaxErrorsAndDepthOfTheText) {
  Event e;
  // One Event serves all three reads, as only their errors are looked at.
  auto reader = [&](const json::View& root) { return read_event(root, e); };
  // `start` is missing too, but the unfinished text is reported first.
  EXPECT_EQ(json::read_text(R"({"title": "a")", 16, reader).error().text(),
            "EOF while parsing an object at line 1 column 13");
  // The record itself is complete; the text after it is still checked and fails at the `x`.
  EXPECT_EQ(json::read_text(R"({"title": "a", "start": "s"} x)", 16, reader).error().text(),
            "trailing characters at line 1 column 30");
  // The object and the outer list use up both levels, so the inner list at column 11 fails on
  // depth before its type is compared with a string.
  EXPECT_EQ(json::read_text(R"({"tags": [[]]})", 2, reader).error().text(),
            "recursion limit exceeded at line 1 column 11");
}

struct Blocks {
  // The initial values double as the defaults for fields that the input leaves out.
  bool grip = true, toolbar = true;
};
struct Editor {
  // An index into kViews, not the text of the choice.
  std::size_t view = 0;
  std::uint8_t font_size = 16;
  Blocks blocks;
};
// The position of a name is the number stored for it, and errors list the names in this order, so
// reordering changes both.
constexpr std::string_view kViews[] = {"visual", "source"};

// Reads an Editor whose fields need more than a plain conversion: the view goes through the
// enumeration reader and the blocks through a record of their own. The `false` marks a field as
// not required, so input without `default_view` or `blocks` is accepted and the members keep their
// values. The key `default_view` fills the member `view`.
json::ReadResult read_editor(const json::View& v, Editor& ed) {
  return json::read_record(
      v, "EditorSettings",
      {json::custom("default_view", false, [&](const json::View& x) { return json::read_enum(x, kViews, ed.view); }),
       json::defaulted("font_size", ed.font_size),
       json::custom("blocks", false, [&](const json::View& x) {
         // An error from this inner record has the key `blocks` put in front of its path.
         return json::read_record(x, "BlocksSettings",
                                  {json::defaulted("grip", ed.blocks.grip), json::defaulted("toolbar", ed.blocks.toolbar)});
       })});
}

TEST(Record, NestedRecordsCarryTheKeyPath) {
  auto v = json::parse(R"({"editor": {"blocks": {"grip": "no"}}, "other": 1})", 8);
  Editor ed;
  // The outermost record adds one more level, so a fault in `grip` passes through three records on
  // its way out.
  auto r = json::read_record(json::ValueView(*v), "AppSettings",
                             {json::custom("editor", false, [&](const json::View& x) { return read_editor(x, ed); })});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "invalid type: string \"no\", expected a boolean");
  // Each enclosing field contributes its key, outermost first.
  EXPECT_EQ(r.error().dotted_path(), "editor.blocks.grip");

  // A list position adds nothing; a map key does.
  std::vector<std::uint8_t> list;
  auto lv = json::parse(R"([1, 2, 256])", 4);
  auto lr = json::read(json::ValueView(*lv), list);
  EXPECT_EQ(lr.error().message, "invalid value: integer `256`, expected u8");
  // The fault is in the third element, yet no index appears in the path.
  EXPECT_TRUE(lr.error().path.empty());
  std::map<std::string, std::string> hotkeys;
  auto mv = json::parse(R"({"note.save": "Ctrl+S", "search": 5})", 4);
  auto mr = json::read(json::ValueView(*mv), hotkeys);
  // The keys of a map are data, not declared fields, but they still name the place of a fault.
  EXPECT_EQ(mr.error().dotted_path(), "search");
}

TEST(Record, PositionalFormKeepsDefaultsForMissingTrailingValues) {
  Editor ed;
  auto v = json::parse(R"([null, 12, [false]])", 8);
  // A null for an enumeration is an invalid type, not absent.
  EXPECT_EQ(read_editor(json::ValueView(*v), ed).error().message, "invalid type: null, expected string or map");
  // The values go to default_view, font_size and blocks in turn. The inner array has one value for
  // two fields, so `grip` becomes false and `toolbar` keeps its true.
  v = json::parse(R"(["source", 12, [false]])", 8);
  ASSERT_TRUE(read_editor(json::ValueView(*v), ed).has_value());
  EXPECT_EQ(ed.view, 1u);
  EXPECT_EQ(ed.font_size, 12);
  EXPECT_FALSE(ed.blocks.grip);
  EXPECT_TRUE(ed.blocks.toolbar);
  // Too few values are allowed for optional fields, too many are not: four for two fields is an
  // error.
  v = json::parse(R"({"blocks": [true, false, true, true]})", 8);
  EXPECT_EQ(read_editor(json::ValueView(*v), ed).error().message,
            "invalid length 4, expected fewer elements in array");
}

TEST(Record, Enumerations) {
  struct Case {
    const char* src;
    const char* error;  // empty: reads as `source`
  };
  // A choice is written as its bare name or as a map with that name as its single key and null as
  // the value. Names are compared with their case, and an empty map gets the same message as one
  // with two keys.
  const Case cases[] = {
      {R"("source")", ""},
      {R"({"source": null})", ""},
      {R"("Source")", "unknown variant `Source`, expected `visual` or `source`"},
      {R"({"Source": null})", "unknown variant `Source`, expected `visual` or `source`"},
      {R"({"source": 1})", "invalid type: integer `1`, expected unit variant"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"visual": null, "source": null})", "invalid value: map, expected map with a single key"},
      {R"(5)", "invalid type: integer `5`, expected string or map"},
      {R"(["source"])", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.src, 4);
    // Neither a valid index nor the expected one, so the check below proves that the reader stored
    // its result.
    std::size_t idx = 9;
    auto r = json::read_enum(json::ValueView(*v), kViews, idx);
    if (*c.error == 0) {
      EXPECT_TRUE(r.has_value()) << c.src;
      EXPECT_EQ(idx, 1u);
    } else {
      ASSERT_FALSE(r.has_value()) << c.src;
      EXPECT_EQ(r.error().message, c.error) << c.src;
    }
  }
  constexpr std::string_view three[] = {"a", "b", "c"};
  // Three names or more get "one of" and commas, a single name stands alone, and two are joined by
  // "or", as in the messages above.
  EXPECT_EQ(json::one_of(three), "one of `a`, `b`, `c`");
  EXPECT_EQ(json::one_of(std::span(three).first(1)), "`a`");
}

TEST(Record, IntegerWidths) {
  // The values sit at the edges of the types: the largest i64 and one above it, the smallest i64,
  // the largest u64, one above the largest u16 and one below the smallest i8.
  auto v = json::parse(R"([9223372036854775807, 9223372036854775808, -9223372036854775808, 18446744073709551615, 65536, -129])", 4);
  const auto& a = *v;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  std::uint16_t u16 = 0;
  std::int8_t i8 = 0;
  EXPECT_TRUE(json::read(json::ValueView(a[0]), i).has_value());
  EXPECT_EQ(json::read(json::ValueView(a[1]), i).error().message,
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_TRUE(json::read(json::ValueView(a[2]), i).has_value());
  EXPECT_EQ(i, INT64_MIN);
  EXPECT_TRUE(json::read(json::ValueView(a[3]), u).has_value());
  EXPECT_EQ(u, UINT64_MAX);
  // A negative number is refused for an unsigned target, not wrapped round to a large one.
  EXPECT_EQ(json::read(json::ValueView(a[2]), u).error().message,
            "invalid value: integer `-9223372036854775808`, expected u64");
  EXPECT_EQ(json::read(json::ValueView(a[4]), u16).error().message, "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(json::read(json::ValueView(a[5]), i8).error().message, "invalid value: integer `-129`, expected i8");
  // Built values hold non-negative integers as signed; they read the same.
  std::uint8_t small = 0;
  EXPECT_TRUE(json::read(json::ValueView(json::Value(200)), small).has_value());
  EXPECT_EQ(small, 200);
  double d = 0;
  // An integer is accepted where a double is wanted; a string holding a number is not.
  EXPECT_TRUE(json::read(json::ValueView(a[4]), d).has_value());
  EXPECT_EQ(json::read(json::ValueView(json::Value("1")), d).error().message, "invalid type: string \"1\", expected f64");
}

TEST(Record, DescribesFoundValues) {
  // A float is told apart from an integer by its fraction, keeps the sign of zero and is spelled
  // without an exponent, as 0.0000001 for 1e-7. Strings are quoted with their escapes, while lists
  // and maps give only their kind and not their contents.
  const std::pair<json::Value, const char*> cases[] = {
      {nullptr, "null"},
      {false, "boolean `false`"},
      {json::Value(-3), "integer `-3`"},
      {0.5, "floating point `0.5`"},
      {-0.0, "floating point `-0.0`"},
      {1e-7, "floating point `0.0000001`"},
      {json::Value("tab\there \"q\""), "string \"tab\\there \\\"q\\\"\""},
      {json::Value::array(), "sequence"},
      {json::Value::object(), "map"},
  };
  for (const auto& [v, s] : cases) EXPECT_EQ(json::ValueView(v).unexpected(), s);
}

}  // namespace

namespace {

// Stands in for a TOML document's view: the same values, TOML's rules.
class TomlLike final : public json::View {
 public:
  // Keeps a reference to `v`, so the value must outlive the view.
  explicit TomlLike(const json::Value& v) : v_(v), inner_(v) {}
  json::Kind kind() const override { return inner_.kind(); }
  // The one answer about the value itself that differs from inner_; the TOML rules tested below
  // hang on it.
  json::Origin origin() const override { return json::Origin::Toml; }
  bool boolean() const override { return inner_.boolean(); }
  std::int64_t signed_value() const override { return inner_.signed_value(); }
  std::uint64_t unsigned_value() const override { return inner_.unsigned_value(); }
  double float_value() const override { return inner_.float_value(); }
  std::string_view string() const override { return inner_.string(); }
  std::size_t size() const override { return inner_.size(); }
  // Walks the children here instead of forwarding, so that each is wrapped again and nested values
  // report TOML as well. The wrapper `t` lives for one call, so `f` must not keep it; a false from
  // `f` ends the walk.
  void elements(json::FunctionRef<bool(const json::View&)> f) const override {
    for (const auto& e : v_) {
      TomlLike t(e);
      if (!f(t)) return;
    }
  }
  // Wraps the member values for the same reason and stops on false in the same way.
  void members(json::FunctionRef<bool(const json::Member&)> f) const override {
    for (const auto& [k, e] : v_.items()) {
      TomlLike t(e);
      if (!f(json::Member{k, t, std::nullopt})) return;
    }
  }

 private:
  const json::Value& v_;
  json::ValueView inner_;
};

TEST(Record, TomlRules) {
  Editor ed;
  // Five values for two fields: the first two are used, where the JSON form of the same record
  // refuses any surplus.
  auto v = json::Value::parse(R"({"blocks": [false, false, true, true, true]})");
  ASSERT_TRUE(read_editor(TomlLike(v), ed).has_value());  // extra values ignored
  EXPECT_FALSE(ed.blocks.toolbar);

  // TOML has no null, so an empty table or array takes its place as the value of a chosen name.
  // The wording of the errors differs from the JSON form too, and no map at all is asked for as
  // "string or table".
  const std::pair<const char*, const char*> cases[] = {
      {R"({"source": {}})", ""},
      {R"({"source": []})", ""},
      {R"({})", "wanted exactly 1 element, found 0 elements"},
      {R"({"a": {}, "b": {}})", "wanted exactly 1 element, more than 1 element"},
      {R"(true)", "wanted string or table"},
  };
  for (const auto& [src, error] : cases) {
    auto ev = json::Value::parse(src);
    std::size_t idx = 0;
    auto r = json::read_enum(TomlLike(ev), kViews, idx);
    // An empty message stands for success.
    if (*error == 0)
      EXPECT_TRUE(r.has_value()) << src;
    else
      EXPECT_EQ(r.error().message, error) << src;
  }
}

}  // namespace
