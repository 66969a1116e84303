/*
 * Tests the JSON checker, formatter and minifier, the search for JSON inside a text, and the
 * rewriting of a code block in a document. Validity is compared with nlohmann's parser at run
 * time, while layouts, offsets and messages are written out. Several tests feed one function's
 * output into another, so that formatting followed by minifying has to give back the compact
 * input.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "blocks/json.hpp"

namespace {

using namespace blocks;
using namespace blocks::json;

bool oracle(std::string_view text) { return nlohmann::json::accept(text); }

}  // namespace

TEST(CheckJson, AgreesWithTheStrictReader) {
  // Covers number grammar, escapes, lone surrogates, malformed UTF-8, byte order marks and numbers
  // too large for a double. The literal "\xC2\xA0" "1" is split because a hex escape would
  // otherwise swallow the digit 1.
  const std::vector<std::string> texts = {
      "{}", "[]", " [1, 2] ", "{\"a\":1}", "\"s\"", "0", "-0", "1.0", "1e3", "-1.5E-7", "true", "false", "null",
      "", " ", "01", "1.", ".5", "+1", "1e", "-", "[1,]", "{\"a\":1,}", "{a:1}", "[1 2]", "{\"a\" 1}", "[", "]",
      "{\"a\":}", "nul", "truex", "[1]x", "\"\\u00e9\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ude00\"",
      "\"\\ud83dx\"", "\"\\x\"", "\"\\u12G4\"", "\"a\tb\"", "\"\x01\"", "\"é\"", "\"\xC3\"", "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\xEF\xBB\xBF[1]", "\xEF\xBB[1]", "1e400", "-1e400", "1e-400",
      std::string("1") + std::string(400, '0'), std::string("1") + std::string(300, '0'),
      "// c\n1", "[1] // c", "\"unterminated", "{\"a\":[{\"b\":null}]}", "\r\n\t[\r\n]\t", "\xC2\xA0" "1",
      "123456789012345678901234567890",
  };
  for (const auto& t : texts) {
    EXPECT_EQ(check_json(t).has_value(), oracle(t)) << '"' << t << '"';
  }
}

// The reader stops at a NUL byte as if the input ended there; a NUL is a
// stray byte here.
TEST(CheckJson, RefusesANulAfterTheValue) {
  // The explicit length keeps the NUL and the x; building from the bare literal would stop after
  // the bracket.
  const std::string text("[1]\0x", 5);
  EXPECT_TRUE(oracle(text));
  EXPECT_FALSE(check_json(text));
}

TEST(CheckJson, FaultPositionsAndLimit) {
  auto e = check_json("{\n  \"é\": x}");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().line(), 2u);
  // Columns count characters: the x is the eighth on its line, though the two-byte é makes it the
  // ninth byte.
  EXPECT_EQ(e.error().column(), 8u);
  // The two quotes plus the filler make exactly kMaxJsonBytes. The added space is harmless JSON,
  // so the size alone causes the refusal.
  const std::string at_limit = "\"" + std::string(kMaxJsonBytes - 2, 'a') + "\"";
  EXPECT_TRUE(check_json(at_limit));
  auto over = check_json(at_limit + " ");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "invalid JSON at line 1, column 1: larger than 1048576 bytes");
  EXPECT_FALSE(check_json(""));
  EXPECT_FALSE(check_json("{} x"));
}

TEST(CheckJson, DeepNestingNeedsNoStack) {
  const std::size_t depth = 100000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_TRUE(check_json(deep));
  EXPECT_EQ(*minify_json(deep), deep);
  // Indentation grows by two spaces per level, so 100000 levels would need billions of bytes,
  // although the input itself is only 200000.
  EXPECT_EQ(format_json(deep).error().message(), "the formatted JSON would be over 52428800 bytes");
  const std::string nested = std::string(300, '[') + std::string(300, ']');
  auto f = format_json(nested);
  ASSERT_TRUE(f);
  EXPECT_EQ(*minify_json(*f), nested);
  // One closing bracket short, so depth has to be tracked exactly.
  EXPECT_FALSE(check_json(std::string(depth, '[') + std::string(depth - 1, ']')));
}

TEST(FormatJson, Layout) {
  EXPECT_EQ(*format_json("{\"a\":[1,2],\"b\":{}}"),
            "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
  // Empty containers collapse to a bare pair even when they hold whitespace.
  EXPECT_EQ(*format_json("{  \n }"), "{}");
  EXPECT_EQ(*format_json("[ ]"), "[]");
  EXPECT_EQ(*format_json("{\"k\":{}}"), "{\n  \"k\": {}\n}");
  EXPECT_EQ(*format_json(" 42 "), "42");
  // Scalars have to keep their spelling: 1.50 keeps its zero, escapes are not decoded, and
  // punctuation inside a string is not taken for structure.
  const std::string scalars = "[1.50,1e3,-0,\"a\\\"b\",\"\\\\\",\"\\u00e9\",\",:[]{}\"]";
  EXPECT_EQ(*minify_json(*format_json(scalars)), scalars);
  EXPECT_EQ(*minify_json(scalars), scalars);
  EXPECT_EQ(*minify_json("{ \"a\" : [ 1 , 2 ] }"), "{\"a\":[1,2]}");
  EXPECT_EQ(format_json("[1,]").error().kind(), Error::Kind::InvalidJson);
}

TEST(JsonSpan, Table) {
  struct Case {
    std::string text;
    std::optional<Range> want;
  };
  // The range leaves out surrounding whitespace and one pair of backticks, so " `[1]` " gives
  // 2..5. Scalars are valid JSON but give no span.
  const std::vector<Case> cases = {
      {"  {\"a\":1}\n", Range{2, 9}},
      {" `[1]` ", Range{2, 5}},
      {" `[`1]` ", std::nullopt},
      {"``", std::nullopt},
      {"{1]", std::nullopt},
      {"42", std::nullopt},
      {"\"s\"", std::nullopt},
      {"", std::nullopt},
      {"{\"a\":}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_span(c.text), c.want) << c.text;
}

TEST(Rewrite, CodeBlocks) {
  auto r = rewrite("# t\n\n```js\n[1, 2]\n```\n", 1, format_json);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "# t\n\n```js\n[\n  1,\n  2\n]\n```\n");
  // The caret lands at the start of the code: 4 bytes of heading line, 1 blank and 6 of fence make
  // 11.
  EXPECT_EQ(r->caret, 11u);
  // Formatting text that is already formatted must change nothing.
  auto again = rewrite(r->text, 1, format_json);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, r->text);
  // The line breaks added by the formatter have to follow the document's \r\n.
  auto crlf = rewrite("```\r\n{\"a\":1}\r\n```\r\n", 0, format_json);
  ASSERT_TRUE(crlf);
  EXPECT_EQ(crlf->text, "```\r\n{\r\n  \"a\": 1\r\n}\r\n```\r\n");
  auto mini = rewrite("```\n{ \"a\" : 1 }\n```", 0, minify_json);
  ASSERT_TRUE(mini);
  EXPECT_EQ(mini->text, "```\n{\"a\":1}\n```");

  EXPECT_EQ(rewrite("para", 0, format_json).error().message(), "only code blocks hold JSON");
  EXPECT_EQ(rewrite("```\n42\n```", 0, format_json).error().message(),
            "the code block holds no JSON object or array");
  EXPECT_EQ(rewrite("```\n[1]\n```", 4, format_json).error().message(), "no block at index 4");
  // Text that opens like an object but is broken reports the JSON fault, not the message for a
  // block without JSON.
  auto bad = rewrite("```\n{\"a\":\n```", 0, format_json);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), Error::Kind::InvalidJson);
}

TEST(MatchLineEndings, FollowsTheReference) {
  // The first argument decides the style; the \r\n already present must not become \r\r\n.
  EXPECT_EQ(match_line_endings("a\r\nb", "x\ny\r\nz"), "x\r\ny\r\nz");
  EXPECT_EQ(match_line_endings("a\nb", "x\ny"), "x\ny");
}
