/*
 * Pins the link helpers with tables of input and expected output, calling them directly instead of
 * through a whole parse. The tables use EXPECT_EQ and stream the input, so one failing row is
 * named and the rows after it still run.
 */
#include "markdown/links.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace markdown::links {
namespace {

using S = std::optional<std::string>;

TEST(ParseLinkTarget, SplitsAliasFirstThenSubpath) {
  struct Case {
    std::string inner;
    LinkTarget want;
  };
  // The first `|` cuts off the alias before `#` is looked for, so `x|y#z` keeps `y#z` whole as its
  // alias. A separator with nothing after it gives an empty string, not nullopt.
  const Case cases[] = {
      {"Note#Heading|Shown", {"Note", S("Heading"), S("Shown")}},
      {"Note|a|b", {"Note", std::nullopt, S("a|b")}},
      {"Note\\|Alias", {"Note", std::nullopt, S("Alias")}},
      {"Note\\\\|Alias", {"Note", std::nullopt, S("Alias")}},
      {"#Heading", {"", S("Heading"), std::nullopt}},
      {"Note#^abc", {"Note", S("^abc"), std::nullopt}},
      {"Note#", {"Note", S(""), std::nullopt}},
      {"a#b#c", {"a", S("b#c"), std::nullopt}},
      {"x|y#z", {"x", std::nullopt, S("y#z")}},
      {" spaced |", {" spaced ", std::nullopt, S("")}},
      {"plain", {"plain", std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_link_target(c.inner), c.want) << c.inner;
}

TEST(IsInternalDest, SchemesHostsAndAddressesAreExternal) {
  struct Case {
    std::string dest;
    bool internal;
  };
  // `1abc:x` and `my_scheme:x` stay internal because a scheme starts with a letter and has no
  // underscore. An `@` after a `/` or `?` does not count.
  const Case cases[] = {
      {"note.md", true},
      {"folder/note.md", true},
      {"#Heading", true},
      {"", true},
      {"/", true},
      {"//example.com/x", false},
      {"https://example.com", false},
      {"mailto:a@b.c", false},
      {"C:stuff", false},
      {"a+b-c.d:x", false},
      {"user@host", false},
      {"folder/user@host", true},
      {"page?mail=a@b", true},
      {"1abc:x", true},
      {"my_scheme:x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_internal_dest(c.dest), c.internal) << c.dest;
}

TEST(Anchor, KeepsWordsDropsMarkup) {
  struct Case {
    std::string heading;
    std::string want;
  };
  // The last input is split in two literals because a `\x` escape takes all hex digits after it,
  // and the `ba` of `bar` would join `\xA0`.
  const Case cases[] = {
      {"Hello **World**", "Hello World"},
      {"many    spaces\nand a break", "many spaces and a break"},
      {"[the link](http://x.y)", "the link"},
      {"word`code`", "word code"},
      {"costs $5 and $6", "costs $5 and $6"},
      {"", ""},
      {"   ", ""},
      {"a <span>tag</span> b", "a tag b"},
      {"AT&amp;T \\*lit\\*", "AT&T *lit*"},
      {"![alt text](img.png) after", "alt text after"},
      {"Caf\xC3\xA9\xC2\xA0" "bar", "Caf\xC3\xA9 bar"},
  };
  for (const Case& c : cases) EXPECT_EQ(anchor(c.heading), c.want) << c.heading;
}

TEST(PushWords, OneSpaceBetweenPieces) {
  std::string out;
  push_words(out, "  two  words ");
  push_words(out, "more");
  push_words(out, " ");
  push_words(out, "\tend");
  EXPECT_EQ(out, "two words more end");
}

}  // namespace
}  // namespace markdown::links
