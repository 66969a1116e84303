// Text work of the composed tools and the argument readers.
#include <gtest/gtest.h>

#include "markdown/frontmatter.hpp"
#include "mcp/calls/args.hpp"
#include "mcp/calls/compose.hpp"
#include "mcp/calls/text.hpp"

namespace {

namespace text = mcp::calls::text;
namespace args = mcp::calls::args;
using mcp::calls::call::ToolError;

// Calls the text helpers, argument readers and paging functions directly, with no server or vault,
// and compares their output with literal values. The text helpers take whole notes and return new
// text. The argument readers return either a value or a `ToolError` whose message names the
// argument. `parse_offset` reads the kind of cursor that `page` writes as `nextCursor`.
TEST(ContentHash, IsFnv1a64InLowerHex) {
  // With no bytes to mix in, the hash is the FNV 64-bit starting value.
  EXPECT_EQ(text::content_hash(""), "cbf29ce484222325");
  EXPECT_EQ(text::content_hash("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(text::content_hash("foobar"), "85944171f73967e8");
}

TEST(JoinAppend, SeparatesWithOneBlankLine) {
  struct Case {
    const char *current, *addition, *expected;
  };
  // Text without a final newline gets one, then one more newline separates the addition, so `a`
  // and `a\n` give the same result. Newlines already there are kept: `a\n\n` ends up with two
  // blank lines. An empty note gets no separator.
  for (const auto& c : {Case{"", "x", "x\n"}, Case{"", "", "\n"}, Case{"a", "x", "a\n\nx\n"},
                        Case{"a\n", "x\n", "a\n\nx\n"}, Case{"a\n\n", "x", "a\n\n\nx\n"}}) {
    EXPECT_EQ(text::join_append(c.current, c.addition), c.expected) << c.current << "|" << c.addition;
  }
}

TEST(InsertUnderHeading, PlacesTheTextBelowTheFirstMatchingHeading) {
  struct Case {
    const char *current, *heading, *addition, *expected;
  };
  // Matching ignores the number of `#`, ASCII case and surrounding spaces, and needs no space
  // after the `#`, so `#hashtag line` counts as a heading. With a heading on the last line and no
  // newline after it, the text follows without a blank line.
  const Case cases[] = {
      {"# tasks\nold\n", "## Tasks", "new", "# tasks\n\nnew\n\nold\n"},
      {"intro\n  ### Tasks  \nold", "tasks", "new\n", "intro\n  ### Tasks  \n\nnew\n\nold"},
      {"# A\n# Tasks", "Tasks", "new", "# A\n# Tasks\nnew\n"},
      {"# Tasks\n", "#Tasks", "new", "# Tasks\n\nnew\n"},
      {"# Tasks\n# Tasks\n", "Tasks", "n", "# Tasks\n\nn\n\n# Tasks\n"},
      {"#hashtag line\n# Notes\n", "hashtag line", "n", "#hashtag line\n\nn\n\n# Notes\n"},
  };
  for (const auto& c : cases) {
    auto out = text::insert_under_heading(c.current, c.heading, c.addition);
    ASSERT_TRUE(out) << c.current;
    EXPECT_EQ(*out, c.expected) << c.current;
  }
  // Case folding is ASCII only, and titles must be the same length.
  for (const char* missing : {"Task", "TASKS!", "#", "   "}) {
    // `Task` is only a prefix and `TASKS!` is longer; `#` and the spaces leave an empty title,
    // which matches nothing.
    auto out = text::insert_under_heading("# Tasks\n", missing, "x");
    ASSERT_FALSE(out) << missing;
    EXPECT_EQ(out.error().code, "not_found");
  }
  EXPECT_EQ(text::insert_under_heading("# Ünï\n", "üNÏ", "x").error().message, "no heading `üNÏ` in the note");
  // The message quotes the title after its `#` marks and spaces are stripped.
  EXPECT_EQ(text::insert_under_heading("# x\n", " ## Plan ", "x").error().message, "no heading `Plan` in the note");
}

TEST(YamlValue, KeepsKindsOfFrontmatterValues) {
  auto fm = markdown::frontmatter::yaml::parse("---\nb: TRUE\nn: 2.5\nl: [a, 1, [x]]\nd: 2024-01-02\ns: 'q'\n---\n");
  ASSERT_TRUE(fm);
  json::Value out = json::Value::object();
  for (const auto& [k, v] : fm->entries) out[k] = text::yaml_value(v);
  // Numbers become doubles, so 1 prints as `1.0`; a date stays a string.
  EXPECT_EQ(out.dump(), R"({"b":true,"d":"2024-01-02","l":["a",1.0,["x"]],"n":2.5,"s":"q"})");
}

TEST(ArgumentReaders, Messages) {
  const json::Value a = {{"s", "  x "}, {"blank", "   "}, {"empty", ""}, {"n", 5}, {"null", nullptr}, {"b", false},
                         {"word", "true"}};
  EXPECT_EQ(*args::text(a, "s"), "  x ");
  EXPECT_EQ(*args::text(a, "empty"), "");
  for (const char* name : {"missing", "null", "n"}) {
    EXPECT_EQ(args::text(a, name).error(),
              (ToolError{"invalid_params", "`" + std::string(name) + "` must be a string"}));
  }
  // Null in place of the arguments object reads as having no arguments.
  EXPECT_EQ(args::text(nullptr, "s").error().message, "`s` must be a string");

  EXPECT_EQ(*args::optional_text(a, "s"), std::optional<std::string>("  x "));
  // Blank text counts as absent, but other text keeps its spaces.
  EXPECT_EQ(*args::optional_text(a, "blank"), std::nullopt);
  EXPECT_EQ(*args::optional_text(a, "null"), std::nullopt);
  EXPECT_EQ(*args::optional_text(a, "missing"), std::nullopt);
  EXPECT_EQ(args::optional_text(a, "n").error().message, "`n` must be a string, found number");

  // Null takes the default, while the string "true" is refused, not converted.
  EXPECT_EQ(*args::flag(a, "null", true), true);
  EXPECT_EQ(*args::flag(a, "b", true), false);
  EXPECT_EQ(args::flag(a, "word", true).error(), (ToolError{"invalid_params", "`word` must be a boolean, found string"}));
}

TEST(PageOffsets, DigitsWithAnOptionalPlus) {
  using mcp::calls::compose::parse_offset;
  EXPECT_EQ(parse_offset("+100"), 100u);
  EXPECT_EQ(parse_offset("007"), 7u);
  // The largest 64-bit value is accepted; one more, in the list below, is refused and does not
  // wrap.
  EXPECT_EQ(parse_offset("18446744073709551615"), 18446744073709551615ull);
  for (const char* bad : {"", "+", "-1", " 5", "5 ", "18446744073709551616", "++1", "1e3"}) {
    EXPECT_FALSE(parse_offset(bad)) << bad;
  }
}

TEST(Page, CountsAndNextCursor) {
  std::vector<std::string_view> paths = {"a", "b", "c"};
  using mcp::calls::compose::page;
  // The cursor is offset plus count, 0 + 2 = 2, and appears while that is below the total of 3.
  EXPECT_EQ(page(paths, 0, 2).dump(), R"({"count":2,"nextCursor":"2","notes":["a","b"],"total":3})");
  EXPECT_EQ(page(paths, 2, 2).dump(), R"({"count":1,"notes":["c"],"total":3})");
  // With a limit of 0 the cursor equals the offset, 1 + 0 = 1.
  EXPECT_EQ(page(paths, 1, 0).dump(), R"({"count":0,"nextCursor":"1","notes":[],"total":3})");
  EXPECT_EQ(page(paths, 9, 5).dump(), R"({"count":0,"notes":[],"total":3})");
}

}  // namespace
