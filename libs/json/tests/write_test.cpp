/*
 * Checks the JSON writers by comparing their exact output text with literals. Values are built in
 * memory and written compact or pretty; most checks dereference the result directly, so they rely
 * on the write having succeeded, while the failure cases ask `has_value()` instead. The number
 * spellings are also tested on their own, below the writers. Later tests compare the writers with
 * each other: text parsed back, pre-written values against the values they spell, and pieces
 * against the whole.
 */
#include "json/json.hpp"
#include "json/number.hpp"
#include "json/prewritten.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace std::string_literals;

TEST(Write, PrettyLayout) {
  // The keys are given out of order at both levels, so the sorted output below shows that a plain
  // `Value` does not keep insertion order.
  json::Value v = {{"zeta", json::Value::array()},
                   {"alpha", {{"b", 1}, {"a", json::Value::object()}}},
                   {"list", {1, "two", nullptr, true, -3, 2.5}}};
  EXPECT_EQ(*json::write_pretty(v),
            "{\n"
            "  \"alpha\": {\n"
            "    \"a\": {},\n"
            "    \"b\": 1\n"
            "  },\n"
            "  \"list\": [\n"
            "    1,\n"
            "    \"two\",\n"
            "    null,\n"
            "    true,\n"
            "    -3,\n"
            "    2.5\n"
            "  ],\n"
            "  \"zeta\": []\n"
            "}");
  EXPECT_EQ(*json::write_compact(v), R"({"alpha":{"a":{},"b":1},"list":[1,"two",null,true,-3,2.5],"zeta":[]})");
  EXPECT_EQ(*json::write_pretty(json::Value::object()), "{}");
  EXPECT_EQ(*json::write_pretty(nullptr), "null");
}

TEST(Write, KeysInByteOrder) {
  // Bytes compare as unsigned: B is 0x42, _ is 0x5F, a is 0x61, b is 0x62, and the two-byte
  // character starts with 0xC3, so it comes after the ASCII keys.
  json::Value v = {{"b", 1}, {"\xC3\xA9", 2}, {"B", 3}, {"a", 4}, {"_", 5}};
  EXPECT_EQ(*json::write_compact(v), "{\"B\":3,\"_\":5,\"a\":4,\"b\":1,\"\xC3\xA9\":2}");
}

TEST(Write, MinimalEscaping) {
  json::Value v = "q\" b\\ \b\t\n\f\r \x01\x1f\x7f / caf\u00e9 \U0001F600 \0"s;
  EXPECT_EQ(*json::write_compact(v), "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f\x7f / caf\u00e9 \U0001F600 \\u0000\"");
}

TEST(Write, InvalidUtf8IsAnErrorValue) {
  EXPECT_FALSE(json::write_compact(json::Value("bad \xFF")).has_value());
  // Keys are checked like string values: this one ends in a lead byte with nothing after it.
  EXPECT_FALSE(json::write_pretty(json::Value{{"k\xC3", 1}}).has_value());
  EXPECT_FALSE(json::write_pretty(json::Value::binary({1, 2})).has_value());
  // The index is that of the sequence's first byte: x is at 0, and the four-byte sequence begun at
  // 1 stops after two bytes.
  EXPECT_EQ(json::write_compact(json::Value("x\xF0\x9F")).error().message,
            "a string is not valid UTF-8: incomplete utf-8 byte sequence from index 1");
}

TEST(Write, Numbers) {
  // Covers both integer extremes, which a double could not hold exactly, and whole doubles, which
  // keep ".0" so they stay distinct from integers. Infinity and NaN have no JSON number, so they
  // become null.
  json::Value v = {UINT64_MAX, INT64_MIN, 5.0, -0.0, 0.1, 1e20, 1e16, 1e15, 1.5e-5, 0.0001,
                   std::numeric_limits<double>::infinity(), std::nan("")};
  EXPECT_EQ(*json::write_compact(v),
            "[18446744073709551615,-9223372036854775808,5.0,-0.0,0.1,1e20,1e16,1000000000000000.0,1.5e-5,0.0001,"
            "null,null]");
}

TEST(Number, ShortestRoundTripSpelling) {
  // The switch to an exponent is pinned from both sides: 0.0001 stays plain but 0.00001 becomes
  // 1e-5, and 1234567890123456.0 stays plain but 1e16 does not. The widened floats need more
  // digits, since 12.3f as a double is not the double nearest 12.3.
  const std::pair<double, const char*> cases[] = {
      {5.0, "5.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.25, "0.25"},
      {100.0, "100.0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-5"},
      {-0.00001, "-1e-5"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {-2.5e20, "-2.5e20"},
      {1.5e-5, "1.5e-5"},
      {0.1, "0.1"},
      {static_cast<double>(12.3f), "12.300000190734863"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {123456.789, "123456.789"},
  };
  for (const auto& [x, s] : cases) EXPECT_EQ(json::format_double(x), s);
  // These spellings are not JSON; the writers give null for such values instead.
  EXPECT_EQ(json::format_double(std::nan("")), "NaN");
  EXPECT_EQ(json::format_double(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(Number, PlainSpelling) {
  // No exponent at either end: 1e21 is written as a 1 and 21 zeros. Whole numbers drop the ".0",
  // yet negative zero keeps its sign.
  const std::pair<double, const char*> cases[] = {
      {3.0, "3"}, {2.5, "2.5"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
      {-0.0, "-0"}, {0.0, "0"}, {16.0, "16"}, {1.5e-5, "0.000015"},
  };
  for (const auto& [x, s] : cases) EXPECT_EQ(json::format_double_plain(x), s);
}

TEST(Write, ReadBackGivesTheSameValue) {
  // The last number of the second text is far beyond 64 bits, and 2.2250738585072014e-308 is the
  // smallest normal double.
  const char* texts[] = {
      R"({"a":[1,-2,3.5,"x\u0001",{"b":null}],"c":true,"d":18446744073709551615,"e":-0.0})",
      R"([1e300,2.2250738585072014e-308,0.1,123456789012345678901234567890])",
  };
  for (const char* t : texts) {
    auto v = json::parse(t, 16);
    ASSERT_TRUE(v.has_value());
    for (auto w : {json::write_compact(*v), json::write_pretty(*v)}) {
      // Asserted, not just expected, because the next line dereferences the result.
      ASSERT_TRUE(w.has_value());
      auto back = json::parse(*w, 16);
      ASSERT_TRUE(back.has_value()) << *w;
      EXPECT_EQ(*back, *v) << *w;
    }
  }
}

}  // namespace

namespace {

TEST(Write, OrderedValuesKeepTheirMemberOrder) {
  json::OrderedValue v = json::OrderedValue::object();
  v["version"] = 1;
  v["notes"] = json::OrderedValue::object();
  EXPECT_EQ(*json::write_compact(v), R"({"version":1,"notes":{}})");
  // The order must hold in nested objects too: b stays before a inside params.
  json::OrderedValue req = {{"id", 7}, {"token", "t\n"}, {"method", "ping"}, {"params", {{"b", 1.0}, {"a", nullptr}}}};
  EXPECT_EQ(*json::write_compact(req), R"({"id":7,"token":"t\n","method":"ping","params":{"b":1.0,"a":null}})");
  EXPECT_EQ(*json::write_pretty(json::OrderedValue::array({json::OrderedValue{{"path", "a"}, {"heading", "h"}}})),
            "[\n  {\n    \"path\": \"a\",\n    \"heading\": \"h\"\n  }\n]");
  EXPECT_FALSE(json::write_compact(json::OrderedValue{{"k", "\xFF"}}).has_value());
}

}  // namespace

// A pre-written value is written as the value its text spells, at any depth
// and in both forms; its strings pass through untouched, brackets, commas,
// colons, quotes and escapes inside them included.
TEST(Write, PrewrittenValuesWriteAsTheValueTheySpell) {
  const json::Value cases[] = {
      json::Value::object(),
      json::Value::array(),
      "a \"quoted\" {text}, [with]: marks \\ and \n line",
      {{"a", json::Value::array()}, {"b", {{"c", json::Value::object()}, {"d", {1, -2, 2.5, nullptr, true}}}}},
      {json::Value::array(), {json::Value::array()}, {{"k", "v,}"}}, "\xC3\xA9\\\"", 0},
  };
  for (const auto& v : cases) {
    const std::string compact = *json::write_compact(v);
    // The compact text is handed over as bytes, so the pretty form below has to be laid out from
    // that text alone.
    const json::Value pre = json::prewritten(std::vector<std::uint8_t>(compact.begin(), compact.end()));
    EXPECT_TRUE(json::is_prewritten(pre));
    EXPECT_EQ(*json::write_compact(pre), compact);
    EXPECT_EQ(*json::write_pretty(pre), *json::write_pretty(v)) << compact;
    // Inside other values, at a depth of its own.
    const json::Value outer = {{"error", nullptr}, {"ok", true}, {"result", {{"list", {1, v}}, {"x", {}}}}};
    // The value sits two objects and one array deep, so it starts at six spaces and its own
    // members at eight; indenting it as if it stood at the top would fail here.
    const json::Value outer_pre = {{"error", nullptr}, {"ok", true}, {"result", {{"list", {1, pre}}, {"x", {}}}}};
    EXPECT_EQ(*json::write_pretty(outer_pre), *json::write_pretty(outer)) << compact;
    EXPECT_EQ(*json::write_compact(outer_pre), *json::write_compact(outer));
  }
  // Written in pieces, a large value gives the same text; one that cannot be
  // written gives nothing.
  json::Value big = json::Value::array();
  // Comes to roughly 2.6 MB of compact text, enough that the writer has to hand it out in several
  // pieces.
  for (int i = 0; i < 40000; ++i) big.push_back({{"i", i}, {"t", std::string(40, 'x')}, {"e", json::Value::array()}});
  const std::string big_text = *json::write_compact(big);
  for (const auto& v : {big, json::Value{{"result", json::prewritten({big_text.begin(), big_text.end()})}}}) {
    std::string pieces;
    std::size_t count = 0;
    ASSERT_TRUE(json::write_pretty_to(v, [&](std::string_view p) { pieces += p, ++count; }));
    EXPECT_EQ(pieces, *json::write_pretty(v));
    EXPECT_GT(count, 2u);
  }
  std::size_t given = 0;
  // The bad string comes after the large array, so a writer that gave out pieces before checking
  // the whole value would already have called back.
  EXPECT_FALSE(json::write_pretty_to({big, "bad \xC3"}, [&](std::string_view) { ++given; }));
  EXPECT_EQ(given, 0u);
  // Any other binary value still has no JSON form.
  EXPECT_FALSE(json::is_prewritten(json::Value::binary({1, 2})));
  EXPECT_FALSE(json::write_compact(json::Value::binary({1, 2})).has_value());
}

TEST(Write, AppendStringEscapesAsTheWriters) {
  for (std::string_view s : {"", "plain", "q\"b\\s/", "\x01\x1f\t\n\r\b\f", "\xF0\x9F\x93\x85 \xC3\xA9"}) {
    // Starts non-empty to show that the text is added after what is there.
    std::string out = "x";
    ASSERT_TRUE(json::append_string(out, s).has_value());
    EXPECT_EQ(out, "x" + *json::write_compact(json::Value(std::string(s))));
  }
  std::string out = "x";
  EXPECT_FALSE(json::append_string(out, "bad \xC3").has_value());
  // The valid start of the string, and the opening quote, must not be left behind on failure.
  EXPECT_EQ(out, "x");
}
