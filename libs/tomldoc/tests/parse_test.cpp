// What the reader makes of values, and how it reports what it refuses.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "canonical.hpp"

namespace {

// Feeds short texts to `tomldoc::parse` and checks the outcome: scalars through their canonical
// text, tables through form and order, refusals through exact message, line and column. The later
// tests push size instead, with nesting at and beyond `max_depth` and a table of 20000 keys. Each
// text is parsed on its own, so cases share no state.
TEST(Parse, DecodesScalars) {
  // Less obvious rows: `1_2.5e-0_1` drops its underscores and is 12.5e-01, so 1.25; 1e-400
  // underflows to 0 and is not refused; a tenth fraction digit is cut, not rounded, so .1234567899
  // ends in 789; CRLF inside a multi-line string is read as one line feed.
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"v = \"a\\tb\\u00e9\\U0001F600\\\\\"", "s:\"a\\x09bé😀\\\\\""},
      {"v = \"\"\"\\\n   joined \\\n  words\"\"\"", "s:\"joined words\""},
      {"v = '''\nraw \\n'''", "s:\"raw \\\\n\""},
      {"v = \"\"\"a\r\nb\"\"\"", "s:\"a\\x0ab\""},
      {"v = 0x7FFF_FFFF_FFFF_FFFF", "i:9223372036854775807"},
      {"v = 0o17", "i:15"},
      {"v = 0b101", "i:5"},
      {"v = -9223372036854775808", "i:-9223372036854775808"},
      {"v = 1_2.5e-0_1", "f:1.25"},
      {"v = -inf", "f:-inf"},
      {"v = 1e-400", "f:0"},
      {"v = 1979-05-27 07:32:00.1234567899-00:30", "d:1979-05-27T07:32:00.123456789@-30"},
      {"v = 2024-02-29", "d:2024-02-29"},
      {"v = 23:59:59", "d:T23:59:59.000000000"},
  };
  for (const auto& c : cases) {
    auto d = tomldoc::parse(c.text);
    ASSERT_TRUE(d) << c.text << ": " << d.error().to_string();
    EXPECT_EQ(tomldoc_test::canonical(*d->root().get("v")), c.canonical) << c.text;
  }
}

TEST(Parse, KindsOfTables) {
  auto d = tomldoc::parse("a.b = 1\nc = {}\n[e.f]\n[[g]]\n");
  ASSERT_TRUE(d);
  const auto& r = d->root();
  EXPECT_EQ(r.get("a")->form(), tomldoc::TableForm::Dotted);
  EXPECT_EQ(r.get("c")->form(), tomldoc::TableForm::Inline);
  // `[e.f]` only passes through `e`, which has no header of its own, so `e` is Implicit while `f`
  // is Standard.
  EXPECT_EQ(r.get("e")->form(), tomldoc::TableForm::Implicit);
  EXPECT_EQ(r.get("e")->get("f")->form(), tomldoc::TableForm::Standard);
  EXPECT_EQ(r.get("g")->kind(), tomldoc::Kind::ArrayOfTables);
  EXPECT_EQ(r.get("g")->size(), 1u);
  std::vector<std::string> order;
  for (const auto& e : r.entries()) order.push_back(e.key.name);
  // Entries keep the order in which the document first names them.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "e", "g"}));
}

TEST(Parse, ErrorsNameTheProblemAndWhereItIs) {
  struct Case {
    const char* text;
    const char* message;
    // Both count from 1. A bad number is reported at its first character, an unterminated string
    // where the line ends (`a = "x` gives column 7), and a bad escape at the character after the
    // backslash.
    std::size_t line, column;
  } cases[] = {
      {"a = 1\na = 2\n", "duplicate key `a`", 2, 1},
      {"[t]\nx.y = 1\n[t]\n", "table `t` is defined more than once", 3, 1},
      {"[t]\n[t.x]\n[[t.x]]\n", "cannot define array of tables `t.x`: the key is already defined", 3, 1},
      {"a = 1\n[a.b]\n", "cannot define table `a.b`: `a` is not a table", 2, 1},
      {"p = {x = 1}\np.y = 2\n", "cannot add key `p.y`: `p` is already defined as a table", 2, 1},
      {"a = \"x\n", "unterminated string", 1, 7},
      {"a = 1 2\n", "expected a line break after a value", 1, 7},
      {"a = 0777\n", "invalid integer `0777`", 1, 5},
      {"a = 9223372036854775808\n", "integer `9223372036854775808` does not fit in 64 bits", 1, 5},
      {"a = 1979-02-30\n", "invalid date-time `1979-02-30`", 1, 5},
      {"ok = 1\nbad = \"\\q\"\n", "invalid escape sequence", 2, 9},
      {"x = \"\xc3\"\n", "the text is not valid UTF-8", 1, 6},
  };
  for (const auto& c : cases) {
    auto d = tomldoc::parse(c.text);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().message, c.message) << c.text;
    EXPECT_EQ(d.error().line, c.line) << c.text;
    EXPECT_EQ(d.error().column, c.column) << c.text;
  }
}

TEST(Parse, NestingIsBounded) {
  // `nested(3)` gives `v = [[[]]]`, so n is the exact array depth.
  auto nested = [](std::size_t n) { return "v = " + std::string(n, '[') + std::string(n, ']') + "\n"; };
  EXPECT_TRUE(tomldoc::parse(nested(tomldoc::max_depth)));
  EXPECT_FALSE(tomldoc::parse(nested(tomldoc::max_depth + 1)));
  // Far beyond the bound the parser must still return an error and not exhaust the stack.
  EXPECT_FALSE(tomldoc::parse(nested(100000)));

  // These braces are never closed, so the text is invalid at whatever depth; what matters is that
  // the parser returns.
  std::string inl = "v = ";
  for (int k = 0; k < 100000; ++k) inl += "{a=";
  EXPECT_FALSE(tomldoc::parse(inl));

  std::string dotted = "k";
  for (int k = 0; k < 100000; ++k) dotted += ".k";
  // The same long path is tried as a key and as a header, since both create nested tables.
  EXPECT_FALSE(tomldoc::parse(dotted + " = 1\n"));
  EXPECT_FALSE(tomldoc::parse("[" + dotted + "]\n"));

  // Dotted keys under a deep header count towards the same bound.
  std::string header = "[h";
  // Starts at 1 because `header` already holds one `h`, giving exactly `max_depth` parts. `x = 1`
  // then fits, while `x.y` needs one more table and is refused.
  for (std::size_t k = 1; k < tomldoc::max_depth; ++k) header += ".h";
  EXPECT_TRUE(tomldoc::parse(header + "]\nx = 1\n"));
  EXPECT_FALSE(tomldoc::parse(header + "]\nx.y = 1\n"));
}

TEST(Parse, ManyKeysInOneTable) {
  std::string text;
  for (int k = 0; k < 20000; ++k) text += "k" + std::to_string(k) + " = " + std::to_string(k) + "\n";
  auto d = tomldoc::parse(text);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->root().get("k12345")->as_integer(), 12345);
  EXPECT_EQ(d->render(), text);
  // `k777` is already in the text, so the repeat must be found among 20000 keys.
  EXPECT_FALSE(tomldoc::parse(text + "k777 = 1\n"));
}

}  // namespace
