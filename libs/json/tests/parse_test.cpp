/*
 * Exercises the JSON parser through small literal texts and generated ones, each passed with a
 * nesting cap as the second argument. A test looks either at the parsed value (its number kind,
 * decoded string or surviving member) or at the error, whose message ends in a line counted from 1
 * and a column. Deep input is also written back out and compared with its source. The last tests
 * cover the relatives of the plain parser: one that lets huge numbers through, one that only
 * checks a text, and one that reads a single string token at an offset.
 */
#include "json/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace std::string_literals;

TEST(Parse, NumberKindsStayApart) {
  auto v = json::parse(R"([0, 5, -5, 18446744073709551615, -9223372036854775808,
      18446744073709551616, -9223372036854775809, 1.5, 1e3, 3.0, -0, 1E-400])",
                       8);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  const auto& a = *v;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_TRUE(a[1].is_number_unsigned());
  // An unsigned number also answers true to is_number_integer, so the second half is what proves
  // that -5 is stored as signed.
  EXPECT_TRUE(a[2].is_number_integer() && !a[2].is_number_unsigned());
  EXPECT_EQ(a[2].get<std::int64_t>(), -5);
  EXPECT_EQ(a[3].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_EQ(a[4].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(a[5].is_number_float());  // beyond 64 bits: a float, as close as a double gets
  EXPECT_DOUBLE_EQ(a[5].get<double>(), 18446744073709551616.0);
  EXPECT_TRUE(a[6].is_number_float());
  // These are 1.5, 1e3, 3.0, -0 and 1E-400. A fraction or exponent makes a float even when the
  // value is whole, and -0 has to be one because an integer cannot keep the sign of zero.
  for (int i = 7; i <= 11; ++i) EXPECT_TRUE(a[i].is_number_float()) << i;
  EXPECT_TRUE(std::signbit(a[10].get<double>()));
  // Too small for a double, it reads as zero without an error, while 1e400 is refused as out of
  // range.
  EXPECT_EQ(a[11].get<double>(), 0.0);
}

TEST(Parse, StringsAndEscapes) {
  // The raw literal stops inside the last string and an ordinary one supplies the bytes C3 A9, so
  // this é arrives as raw UTF-8 and the first one as an escape.
  auto v = json::parse(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\u20AC\ud83d\ude00", "\u0000", "caf)"
                       "\xC3\xA9\"]",
                       4);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ((*v)[0], "a\"\\/\b\f\n\r\t");
  // The surrogate pair joins into one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  EXPECT_EQ((*v)[1], "\u00E9\u20AC\U0001F600");
  // The `s` suffix keeps the NUL as a string of length one; a plain "\0" would compare as empty.
  EXPECT_EQ((*v)[2].get<std::string>(), "\0"s);
  EXPECT_EQ((*v)[3], "caf\u00E9");
}

// A string's end, escapes and faults are found at every place in a long
// plain run, whichever block of bytes read at once they fall in.
TEST(Parse, LongStringsAreReadTheSameWhereverTheirBytesFall) {
  // Long enough to cross several blocks of 8 or 16 bytes.
  const std::string run(40, 'w');
  // The end is included, so the special bytes are also tried directly before the closing quote,
  // where `rest` is empty.
  for (std::size_t at = 0; at <= run.size(); ++at) {
    const std::string head = run.substr(0, at), rest = run.substr(at);
    auto ended = json::parse("\"" + head + "\"", 4);
    ASSERT_TRUE(ended.has_value()) << at;
    EXPECT_EQ(*ended, head);
    // Bytes that stay as they are: space, DEL, a two-byte character.
    for (const std::string plain : {" ", "\x7F", "\xC3\xA9"}) {
      auto kept = json::parse("\"" + head + plain + rest + "\"", 4);
      ASSERT_TRUE(kept.has_value()) << at << kept.error().message;
      EXPECT_EQ(*kept, head + plain + rest) << at;
    }
    auto escaped = json::parse("\"" + head + "\\n" + rest + "\"", 4);
    ASSERT_TRUE(escaped.has_value()) << at;
    EXPECT_EQ(*escaped, head + "\n" + rest);
    // The opening quote is column 1 and `head` fills columns 2 to at + 1, so the byte after it is
    // at + 2; with `at` 0 that is column 2.
    const std::string column = " at line 1 column " + std::to_string(at + 2);
    for (const std::string& control : {"\x1F"s, "\t"s, "\0"s}) {
      auto v = json::parse("\"" + head + control + rest + "\"", 4);
      ASSERT_FALSE(v.has_value()) << at;
      EXPECT_EQ(v.error().message, "control character (\\u0000-\\u001F) found while parsing a string" + column) << at;
    }
    auto broken = json::parse("\"" + head + "\xFF" + rest + "\"", 4);
    ASSERT_FALSE(broken.has_value()) << at;
    EXPECT_EQ(broken.error().message, "invalid unicode code point" + column) << at;
    auto after_escape = json::parse("\"" + head + "\\n\xFF" + rest + "\"", 4);
    ASSERT_FALSE(after_escape.has_value()) << at;
    // The two source characters of the escape move the bad byte from at + 2 to at + 4.
    EXPECT_EQ(after_escape.error().message, "invalid unicode code point at line 1 column " + std::to_string(at + 4)) << at;
    auto open = json::parse("\"" + head, 4);
    ASSERT_FALSE(open.has_value()) << at;
    // At the end of the text the column is that of the last byte read: the quote plus `head`.
    EXPECT_EQ(open.error().message, "EOF while parsing a string at line 1 column " + std::to_string(at + 1)) << at;
  }
}

TEST(Parse, DuplicateMembersKeepTheLastValue) {
  auto v = json::parse(R"({"a": [1, 2], "b": 0, "a": {"x": 1}})", 4);
  ASSERT_TRUE(v.has_value());
  // The later object replaces the earlier array whole; nothing is merged.
  EXPECT_EQ(*v, json::Value::parse(R"({"a": {"x": 1}, "b": 0})"));
}

struct Bad {
  std::string text;
  std::string message;
};

TEST(Parse, ErrorsNameTheFaultAndItsPlace) {
  const Bad cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\": 1 \"b\"}", "expected `,` or `}` at line 1 column 9"},
      {"{1: 2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[1]\n x", "trailing characters at line 2 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte order mark is not white space
      {"\f1", "expected value at line 1 column 1"},
      {"[\u00A01]", "expected value at line 1 column 2"},
      {"'a'", "expected value at line 1 column 1"},
      {"[NaN]", "expected value at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"ab\xFF\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text, 16);
    ASSERT_FALSE(v.has_value()) << c.text;
    EXPECT_EQ(v.error().message, c.message) << c.text;
  }
  // The parts of an error are also available singly. A `}` after a comma inside a list is not a
  // trailing comma, since it does not close that list, so the reason is a missing value.
  auto e = json::parse("{\n\"key\": [1, 2, }", 16).error();
  EXPECT_EQ(e.line, 2u);
  EXPECT_EQ(e.column, 15u);
  EXPECT_EQ(e.reason, "expected value");
}

TEST(Parse, HugeNumbersCanReadAsInfinity) {
  auto v = json::parse_huge_numbers(R"({"a":1e400,"b":[-1e400],"c":2.5})", 8);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_TRUE((*v)["a"].is_number_float() && std::isinf((*v)["a"].get<double>()) && (*v)["a"].get<double>() > 0);
  EXPECT_LT((*v)["b"][0].get<double>(), 0);
  EXPECT_EQ((*v)["c"], 2.5);
  // Only the range check is relaxed; a malformed number still fails.
  EXPECT_EQ(json::parse_huge_numbers("1e", 8).error().message, "EOF while parsing a value at line 1 column 2");
}

TEST(Parse, SurroundingWhiteSpaceIsOnlySpaceTabLineFeedCarriageReturn) {
  EXPECT_TRUE(json::parse(" \t\r\n{} \t\r\n", 1).has_value());
  EXPECT_FALSE(json::parse("{}\v", 1).has_value());
  // Without the `s` suffix the text would end before the NUL and parse as a plain `{}`.
  EXPECT_FALSE(json::parse("{}\0"s, 1).has_value());
}

TEST(Parse, DepthCapCountsTheOutermostLevel) {
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(json::parse(nested(127), 127).has_value());
  // The error falls on the first bracket past the cap, here the 128th character.
  auto e = json::parse(nested(128), 127);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "recursion limit exceeded at line 1 column 128");
  // A scalar takes no level, so even a cap of 0 lets it through, while an empty list already needs
  // 1.
  EXPECT_TRUE(json::parse("5", 0).has_value());
  EXPECT_FALSE(json::parse("[]", 0).has_value());
  // Object, list, object, list: four levels, so a cap of 4 passes and 3 does not.
  EXPECT_TRUE(json::parse(R"({"a":[{"b":[]}]})", 4).has_value());
  EXPECT_FALSE(json::parse(R"({"a":[{"b":[]}]})", 3).has_value());
  // Far deeper than any stack would take, with a cap that lets it through.
  std::string deep = nested(200000);
  auto v = json::parse(deep, 1000000);
  ASSERT_TRUE(v.has_value());
  // `nested` puts in no white space, so the compact text must equal the source byte for byte.
  auto back = json::write_compact(*v);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, deep);
}

}  // namespace

namespace {

TEST(Parse, CheckAndStringTokens) {
  EXPECT_TRUE(json::check(R"({"a": [1, {"b": null}]})", 8).has_value());
  EXPECT_EQ(json::check("[1,]", 8).error().message, "trailing comma at line 1 column 4");
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The largest possible cap amounts to none, so the check itself has to cope with this depth.
  EXPECT_TRUE(json::check(deep, SIZE_MAX).has_value());

  std::string text = R"({"types": {"na\u006De": "text", "x": 1}})";
  // Offset 11 is the opening quote of the inner key; the raw literal keeps its escape as six
  // source characters for the reader to decode.
  auto t = json::read_string_at(text, 11);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->value, "name");
  // `end` is the offset just past the closing quote, in the source and not in the shorter decoded
  // text.
  EXPECT_EQ(text.substr(t->end, 2), ": ");
  EXPECT_FALSE(json::read_string_at(text, 0).has_value());
  EXPECT_EQ(json::read_string_at(R"("open)", 0).error().reason, "EOF while parsing a string");
  // An offset beyond the text is reported as its end.
  EXPECT_EQ(json::read_string_at("ab", 5).error().reason, "EOF while parsing a value");
}

}  // namespace
