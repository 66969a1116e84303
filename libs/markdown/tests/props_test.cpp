/*
 * Checks how property values are written as YAML and read back, how a value's kind and type are
 * inferred, which strings count as dates, and how leniently the types JSON is read. The rule
 * behind the rendering tests is the round trip: what `render` writes must come back from the
 * frontmatter reader with the same kind and content, so text that would read as something else
 * gets quotes. Some tables pin the exact spelling, others only the way back. The last test makes
 * the same trip through a whole note, using `set_key` to write and `yaml::parse` to read.
 */
#include "markdown/props.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "markdown/frontmatter.hpp"
#include "markdown/frontmatter_edit.hpp"

namespace markdown::frontmatter::frontmatter_edit {
namespace {

using value::PropType;
using value::PropValue;

TEST(Render, Texts) {
  struct Case {
    std::string in;
    const char* out;
  };
  // Three forms are expected. Text stays plain if it reads back as itself: `a:b` and `a#b` do, but
  // `a: b`, `ends:` and `a #b` do not. Otherwise single quotes are used, with inner ones doubled.
  // Control characters call for double quotes, where DEL and U+0085 stay as raw bytes while tab,
  // newline and ESC become escapes. White space matters at the ends only, and that includes
  // no-break and ideographic spaces. The ESC input is split in two literals so that the `b` of
  // `bell` does not join `\x1b`.
  const Case cases[] = {
      {"hello", "hello"},
      {"12", "'12'"},
      {"1.5", "'1.5'"},
      {"1e3", "'1e3'"},
      {"1-2", "'1-2'"},
      {"1.2.3", "'1.2.3'"},
      {"it's a test", "it's a test"},
      {"'quoted'", "'''quoted'''"},
      {"yes", "'yes'"},
      {"No", "'No'"},
      {"~", "'~'"},
      {"-.INF", "'-.INF'"},
      {"a: b", "'a: b'"},
      {"a:b", "a:b"},
      {"ends:", "'ends:'"},
      {"ends ", "'ends '"},
      {"a #b", "'a #b'"},
      {"a#b", "a#b"},
      {"2024-01-01", "'2024-01-01'"},
      {"2024-01-01 x", "'2024-01-01 x'"},
      {"2024-1-1", "'2024-1-1'"},
      {"2024/1/1", "2024/1/1"},
      {"", "''"},
      {"- item", "'- item'"},
      {"@me", "'@me'"},
      {"`code`", "'`code`'"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xc2\xa0nbsp", "'\xc2\xa0nbsp'"},
      {"ideographic\xe3\x80\x80", "'ideographic\xe3\x80\x80'"},
      {"in\xc2\xa0side", "in\xc2\xa0side"},
      {"line\nbreak", "\"line\\nbreak\""},
      {"tab\there \"q\" back\\slash", "\"tab\\there \\\"q\\\" back\\\\slash\""},
      {"esc\x1b" "bell\x07", "\"esc\\x1bbell\\x07\""},
      {"del\x7f", "\"del\x7f\""},
      {"c1\xc2\x85", "\"c1\xc2\x85\""},
      {"cr\r", "\"cr\\r\""},
  };
  for (const auto& c : cases) EXPECT_EQ(PropValue::text(c.in).render(), c.out) << c.in;
}

TEST(Render, NumbersUseTheShortestRoundTripSpelling) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    const char* out;
  };
  // A number shows a fraction or an exponent, so 5 becomes `5.0`. The rows mark where the exponent
  // form takes over: 0.0001 is plain and 0.00001 is not; 9999999999999998, the largest double
  // below 1e16, is plain and 1e16 is not. 0.1 + 0.2 needs all its digits, since `0.3` would read
  // back as a different double.
  const Case cases[] = {
      {5, "5.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {0.25, "0.25"},
      {100, "100.0"},
      {-2.5, "-2.5"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {-0.00001, "-1e-5"},
      {1.5e-5, "1.5e-5"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {-2.5e20, "-2.5e20"},
      {1234567890123456.0, "1234567890123456.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {inf, ".inf"},
      {-inf, "-.inf"},
      {std::nan(""), ".nan"},
  };
  // Comparing the text lets NaN share the table, though NaN never equals itself as a double.
  for (const auto& c : cases) EXPECT_EQ(value::render_number(c.in), c.out) << c.in;
}

TEST(Render, RenderedNumbersReadBack) {
  for (double x : {5.0, 0.1, 1e20, -1e-5, 1234567890123456.0, 0.30000000000000004, 5e-324, 1.7976931348623157e308,
                   123.456, -0.0}) {
    auto v = yaml::parse_scalar(value::render_number(x));
    // Must stop the test on a wrong kind, because the next line dereferences the pointer that
    // `get_if` returns for a Number.
    ASSERT_EQ(v.kind(), yaml::Value::Kind::Number) << x;
    double back = v.get_if<yaml::Value::Number>()->value;
    // Compares the bytes because -0.0 == 0.0 is true, and `==` would miss a lost sign.
    EXPECT_EQ(std::memcmp(&back, &x, sizeof x), 0) << x;
  }
}

TEST(Render, OtherKinds) {
  EXPECT_EQ(PropValue::checkbox(true).render(), "true");
  EXPECT_EQ(PropValue::checkbox(false).render(), "false");
  EXPECT_EQ(PropValue::date("2024-01-01").render(), "2024-01-01");
  EXPECT_EQ(PropValue::date_time("2024-01-01T10:00").render(), "2024-01-01T10:00");
  // The comma splits items in a flow list, so `x,y` needs quotes here while `b c` does not.
  EXPECT_EQ(PropValue::list({"a", "b c", "x,y"}).render(), "[a, b c, 'x,y']");
  EXPECT_EQ(PropValue::list({}).render(), "[]");
  // Without quotes these items would read back as a nested list, a number and nothing at all.
  EXPECT_EQ(PropValue::list({"[x]", "12", ""}).render(), "['[x]', '12', '']");
  // Quote characters inside an item would open a quoted stretch in the
  // flow list, so such items are quoted too.
  EXPECT_EQ(PropValue::list({"Bob's note", "other"}).render(), "['Bob''s note', other]");
  EXPECT_EQ(PropValue::list({"say \"hi\"", "x"}).render(), "['say \"hi\"', x]");
  // The tab forces double quotes, and the inner quote is then written `\x22`, not `\"` as in a
  // text outside a list. No quote character is left inside the item to end the quoted stretch
  // early.
  EXPECT_EQ(PropValue::list({"a\"\tb", "x"}).render(), "[\"a\\x22\\tb\", x]");
}

TEST(Render, ListsReadBackUnchanged) {
  const std::vector<std::vector<std::string>> cases = {
      {"a", "b c", "x,y"},
      {"Bob's note", "other"},
      {"'", "\"", "''", "x"},
      {"say \"hi\", ok", "[nested]", "]", "["},
      {"ctl\x01 and \"quote\"", "after"},
      {"back\\slash\n", "\\", "tail"},
      {"", " ", "12", "true", "2024-01-01", "a: b"},
      {},
  };
  for (const auto& items : cases) {
    PropValue v = PropValue::list(items);
    std::string rendered = v.render();
    // Goes through `from_yaml_value`, which turns list items into text. An unquoted `12` would be
    // read as a number and come back as `12.0`, so the comparison catches missing quotes as well
    // as broken escapes.
    EXPECT_EQ(value::from_yaml_value(yaml::parse_scalar(rendered)), v) << rendered;
  }
}

TEST(Render, TextsReadBackUnchanged) {
  // Every rendering goes through the frontmatter reader back to the text,
  // control characters written as \xHH included.
  const std::string cases[] = {"hello",      "12",        "yes",   "a: b",        "",           "'q'",
                               "it's",       "line\nbrk", "\x1b[0m", "\x01\x02\x1f", "\\x41",      "tab\t",
                               " lead",      "trail ",    "# h",   "2024-01-01",  "\"dq\"",     "del\x7f",
                               "[a, b]",     "{x}",       "true",  "1e999",       "a\\b\x0c",   "caf\xc3\xa9\x0b",
                               "\xc2\xa0lead", "trail\xe2\x80\x83", "\xe3\x80\x80", std::string("nul\0x", 5)};
  // Some inputs are traps for the reader: `\x41` is four characters of text and must not turn into
  // `A`, and `1e999` must not turn into an overflowing number. The last input gives its length, 5,
  // because a plain literal would end at the NUL byte.
  for (const auto& s : cases) {
    std::string rendered = PropValue::text(s).render();
    auto back = yaml::parse_scalar(rendered);
    // The kind is checked before the content, since `12`, `yes` or `true` written without quotes
    // would come back as another kind. It also guards the dereference below.
    ASSERT_EQ(back.kind(), yaml::Value::Kind::Text) << rendered;
    EXPECT_EQ(back.get_if<yaml::Value::Text>()->text, s) << rendered;
  }
}

TEST(Infer, TypedInput) {
  struct Case {
    const char* in;
    PropValue out;
  };
  // Typed input is trimmed, and `TRUE` counts as a checkbox in any case shown. `2024-05-01 junk`
  // still becomes a date: infer goes by the leading shape and keeps the whole text. List items end
  // up as text, so 1 turns into `1.0` and an inner list into its written form `[x, 2.5]`.
  const Case cases[] = {
      {"42", PropValue::number(42)},
      {" TRUE ", PropValue::checkbox(true)},
      {"2024-05-01", PropValue::date("2024-05-01")},
      {"2024-05-01T09:30", PropValue::date_time("2024-05-01T09:30")},
      {"2024-05-01 junk", PropValue::date("2024-05-01 junk")},
      {"[a, b]", PropValue::list({"a", "b"})},
      {"[1, true, [x, 2.5]]", PropValue::list({"1.0", "true", "[x, 2.5]"})},
      {"'quoted'", PropValue::text("quoted")},
      {"12:30", PropValue::text("12:30")},
      {"hello", PropValue::text("hello")},
      {"", PropValue::text("")},
  };
  for (const auto& c : cases) EXPECT_EQ(value::infer(c.in), c.out) << c.in;
}

TEST(Infer, FromYamlValue) {
  using V = yaml::Value;
  EXPECT_EQ(value::from_yaml_value(V::raw("a: b")), PropValue::text("a: b"));
  EXPECT_EQ(value::from_yaml_value(V::date("2024-01-01 10:00:00")), PropValue::date_time("2024-01-01 10:00:00"));
  // The calendar is not consulted at this stage: 30 February stays a date value, and it is
  // `infer_type` that turns impossible dates into Text.
  EXPECT_EQ(value::from_yaml_value(V::date("2024-02-30")), PropValue::date("2024-02-30"));
  EXPECT_EQ(value::item_text(V::list({V::boolean(false), V::number(3), V::list({})})), "[false, 3.0, []]");
}

TEST(InferType, KeysThenValues) {
  struct Case {
    const char* key;
    PropValue v;
    PropType type;
  };
  // The key decides before the value: `tags` with a number is still Tags. Keys are trimmed but
  // case counts, so `Tags` falls through to its value. A date-time value is taken at its word,
  // even `whatever`, while a date value must be a real calendar date or it becomes Text. Text is
  // tested against both calendar shapes.
  const Case cases[] = {
      {"tags", PropValue::number(1), PropType::Tags},
      {" tag ", PropValue::text("x"), PropType::Tags},
      {"aliases", PropValue::list({}), PropType::Aliases},
      {"Tags", PropValue::text("x"), PropType::Text},
      {"n", PropValue::number(1), PropType::Number},
      {"c", PropValue::checkbox(true), PropType::Checkbox},
      {"l", PropValue::list({"a"}), PropType::List},
      {"dt", PropValue::date_time("whatever"), PropType::DateTime},
      {"t", PropValue::text("2024-02-29"), PropType::Date},
      {"t", PropValue::text("2023-02-29"), PropType::Text},
      {"t", PropValue::text("2024-01-01T10:00Z"), PropType::DateTime},
      {"t", PropValue::text("2024-01-01 10:00:00.5+02:00"), PropType::DateTime},
      {"t", PropValue::text("2024-01-01T24:00"), PropType::Text},
      {"d", PropValue::date("2024-01-01"), PropType::Date},
      {"d", PropValue::date("2024-01-01 10:00"), PropType::Text},
      {"d", PropValue::date("2024-13-01"), PropType::Text},
  };
  for (const auto& c : cases) EXPECT_EQ(value::infer_type(c.key, c.v), c.type) << c.key << " " << c.v.render();
}

TEST(CalendarShapes, DatesAndDateTimes) {
  struct Case {
    const char* s;
    bool date;
    bool datetime;
  };
  // 1900 is no leap year, being divisible by 100 but not by 400; 2000 is one. A plus sign may take
  // the place of a digit in a date field, so `+5` passes as a month, but a minus may not. Times
  // need hours below 24 and both minutes and seconds below 60. A fraction is accepted only after
  // seconds, and an offset needs its colon.
  const Case cases[] = {
      {"2024-02-29", true, false},
      {"2023-02-29", false, false},
      {"1900-02-29", false, false},
      {"2000-02-29", true, false},
      {"2024-1-01", false, false},
      {"2024-00-10", false, false},
      {"2024-12-31", true, false},
      {"2024-04-31", false, false},
      {"2024-+5-01", true, false},
      {"+202-05-01", true, false},
      {"2024--5-01", false, false},
      {"2024-05-0x", false, false},
      {"2024-01-01T10:00", false, true},
      {"2024-01-01 10:00", false, true},
      {"2024-01-01t10:00", false, false},
      {"2024-01-01T10:00:59", false, true},
      {"2024-01-01T10:00:60", false, false},
      {"2024-01-01T23:59:59.123", false, true},
      {"2024-01-01T10:00:00.", false, false},
      {"2024-01-01T10:00.5", false, false},
      {"2024-01-01T10:00Z", false, true},
      {"2024-01-01T10:00+02:00", false, true},
      {"2024-01-01T10:00-0200", false, false},
      {"2024-01-01T10:00ZZ", false, false},
      {"2024-01-01T24:00", false, false},
      {"2024-01-01T10:60", false, false},
      {"2024-01-01T1:00", false, false},
      {"2024-01-01T", false, false},
      {"2024-02-30T10:00", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calendar::is_calendar_date(c.s), c.date) << c.s;
    EXPECT_EQ(calendar::is_datetime(c.s), c.datetime) << c.s;
  }
  // Exactly two digits are required; unlike the date fields above, a sign is refused.
  EXPECT_EQ(calendar::two_digits("07"), 7);
  EXPECT_EQ(calendar::two_digits("7"), std::nullopt);
  EXPECT_EQ(calendar::two_digits("+7"), std::nullopt);
  EXPECT_EQ(calendar::two_digits("123"), std::nullopt);
}

TEST(TypesJson, ReadsTheTypesObject) {
  auto types = types_json::parse_types_json(R"({
    "types": {
      "title": "text", "due": "date", "tags": "tags", "n": "multitext", "x": "list",
      "when": "datetime", "done": "checkbox", "count": "number", "aka": "aliases", "Up": "TEXT"
    }
  })");
  // Two of the ten names are missing on purpose: `list` is not a known type word, `multitext`
  // being the one for List, and `TEXT` fails because case counts.
  const std::map<std::string, PropType> want{
      {"aka", PropType::Aliases}, {"count", PropType::Number},  {"done", PropType::Checkbox},
      {"due", PropType::Date},    {"n", PropType::List},        {"tags", PropType::Tags},
      {"title", PropType::Text},  {"when", PropType::DateTime},
  };
  EXPECT_EQ(types, want);
}

TEST(TypesJson, Leniency) {
  using M = std::map<std::string, PropType>;
  struct Case {
    const char* text;
    M want;
  };
  // Reading stops at the first malformed entry and keeps what came before, so `"b": 5` also loses
  // the valid `c` after it. A `types` string with no colon after it is passed over and the search
  // goes on. A repeated name takes its last type, and names keep their backslashes undecoded, as
  // in `a\"b`.
  const Case cases[] = {
      {"", {}},
      {"not json at all", {}},
      {R"({"types": []})", {}},
      {R"({"types": {}})", {}},
      {R"({"types" , "types": {"a": "text"}})", {{"a", PropType::Text}}},
      {R"({"x": "types", "types":{"a":"number"}})", {{"a", PropType::Number}}},
      {R"({"types": {"a": "text", "b": 5, "c": "text"}})", {{"a", PropType::Text}}},
      {R"({"types": {"a": "text" "b": "text"}})", {{"a", PropType::Text}}},
      {R"({"types": {"a": "text", "b" "text"}})", {{"a", PropType::Text}}},
      {R"({"types": {"a": "text", "b": "unterminated})", {{"a", PropType::Text}}},
      {R"({"types": {"a": "text", "a": "number"}})", {{"a", PropType::Number}}},
      {R"({"types": {"a": "text",}})", {{"a", PropType::Text}}},
      {R"({"types": {"a\"b": "text"}})", {{"a\\\"b", PropType::Text}}},
      {R"(garbage before "types" : { "a" : "date" } garbage after)", {{"a", PropType::Date}}},
      {"{\"types\":\n\t{\n\"a\"\n:\n\"date\"\n}\n}", {{"a", PropType::Date}}},
  };
  for (const auto& c : cases) EXPECT_EQ(types_json::parse_types_json(c.text), c.want) << c.text;
}

TEST(TypesJson, StoresAtMost4096DistinctNames) {
  // An unknown word stores nothing and a repeated name counts once, so the
  // cap falls on the 4096th distinct stored name.
  std::string text = R"({"types": {"skip": "bogus", )";
  // Starting at 10000 gives all names five digits, so the map's sorted order is also the order of
  // writing and its last key shows where the cap fell.
  for (int i = 0; i < 5000; ++i) {
    if (i) text += ", ";
    text += "\"p" + std::to_string(10000 + i) + "\": \"text\"";
    // The repeat comes right after `p10001`, well before the cap. If it used up a place, the last
    // name stored would be `p14094`, not `p14095`; it must also replace the first type, which is
    // why Number is expected below.
    if (i == 1) text += R"(, "p10000": "number")";
  }
  text += "}}";
  auto types = types_json::parse_types_json(text);
  ASSERT_EQ(types.size(), types_json::kMaxTypedNames);
  EXPECT_EQ(types.begin()->first, "p10000");
  EXPECT_EQ(types.begin()->second, PropType::Number);
  EXPECT_EQ(types.rbegin()->first, "p14095");
  EXPECT_FALSE(types.contains("skip"));
}

TEST(TypesJson, ReadJsonString) {
  // The string ends at the quote after `\\`, because that backslash is itself escaped, while the
  // quote in `\"` is content. The content comes back undecoded, next to the rest of the input.
  auto s = types_json::read_json_string(R"("a\"b\\" rest)");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first, R"(a\"b\\)");
  EXPECT_EQ(s->second, " rest");
  EXPECT_FALSE(types_json::read_json_string(R"(x"a")"));
  // The last quote is escaped, so the string is never closed.
  EXPECT_FALSE(types_json::read_json_string(R"("open\")"));
  EXPECT_FALSE(types_json::read_json_string(""));
  EXPECT_EQ(types_json::read_json_string(R"("")")->first, "");
}

}  // namespace
}  // namespace markdown::frontmatter::frontmatter_edit

namespace markdown::frontmatter::frontmatter_edit {
namespace {

TEST(Render, ValuesWrittenIntoANoteReadBack) {
  using value::PropValue;
  const PropValue values[] = {
      PropValue::text("plain"),          PropValue::text("needs: quotes"),
      PropValue::text("esc\x1b tab\t"),  PropValue::text("'"),
      PropValue::number(5),              PropValue::number(-1.5e-7),
      PropValue::checkbox(false),        PropValue::date("2024-02-29"),
      PropValue::date_time("2024-02-29T23:59:59Z"),
      PropValue::list({"a", "Bob's", "x, y", "q\"\x01"}),
      PropValue::list({}),
  };
  std::string note = "Body\n";
  // Each round edits the note left by the previous one, so the first call has to create the
  // frontmatter in front of `Body` and later calls must leave the earlier keys intact.
  for (std::size_t i = 0; i < std::size(values); ++i) {
    auto next = set_key(note, "k" + std::to_string(i), values[i].render());
    ASSERT_TRUE(next.has_value());
    note = std::move(*next);
  }
  auto fm = yaml::parse(note);
  ASSERT_TRUE(fm);
  // Has to stop the test on a mismatch, because the loop below indexes the entries. It pairs them
  // with `values` by position, so keys must stay in the order they were added; sorted by name,
  // `k10` would come before `k2`.
  ASSERT_EQ(fm->entries.size(), std::size(values));
  for (std::size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(value::from_yaml_value(fm->entries[i].second), values[i]) << values[i].render();
  EXPECT_TRUE(note.ends_with("---\nBody\n"));
}

}  // namespace
}  // namespace markdown::frontmatter::frontmatter_edit
