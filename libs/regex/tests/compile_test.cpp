/*
 * Pins down what compiling produces: the exact instruction sequence for accepted patterns, and the
 * reason and byte offset for rejected ones. Successful shapes are compared through program_of,
 * while failures are read from the result of Regex::compile directly. The expected programs hold
 * absolute jump targets, so a change in how instructions are laid out shows up here even if
 * matching behaves the same. The later tests probe each limit on both sides of its boundary.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/regex.hpp"

namespace {

using namespace regex::program;
using regex::Error;
using regex::Reason;
using regex::Regex;
using regex::parse::Item;

// A failed compile is recorded but does not stop the test; the empty vector returned then fails
// the caller's comparison too. The streamed message is evaluated only on failure, which matters
// because error() may not be called on a successful result.
std::vector<Inst> program_of(std::string_view pattern) {
  auto re = Regex::compile(pattern, false);
  EXPECT_TRUE(re.has_value()) << pattern << ": " << re.error().message();
  return re ? re->program() : std::vector<Inst>{};
}

// The first Split target is the preferred one, so greedy and lazy forms differ only in target
// order: `a*` has {2, 4} and `a*?` has {4, 2}.
TEST(Compile, ProgramsOfBasicShapes) {
  EXPECT_EQ(program_of(""), (std::vector<Inst>{Save{0}, Save{1}, Match{}}));
  EXPECT_EQ(program_of("a|b|c"), (std::vector<Inst>{Save{0}, Split{2, 4}, Char{U'a'}, Jmp{8}, Split{5, 7}, Char{U'b'},
                                                    Jmp{8}, Char{U'c'}, Save{1}, Match{}}));
  EXPECT_EQ(program_of("a*"), (std::vector<Inst>{Save{0}, Split{2, 4}, Char{U'a'}, Jmp{1}, Save{1}, Match{}}));
  EXPECT_EQ(program_of("a*?"), (std::vector<Inst>{Save{0}, Split{4, 2}, Char{U'a'}, Jmp{1}, Save{1}, Match{}}));
  // One mandatory copy is followed by a star loop over a second copy, so `a` appears twice.
  EXPECT_EQ(program_of("a+"), (std::vector<Inst>{Save{0}, Char{U'a'}, Split{3, 5}, Char{U'a'}, Jmp{2}, Save{1}, Match{}}));
  EXPECT_EQ(program_of("a?"), (std::vector<Inst>{Save{0}, Split{2, 3}, Char{U'a'}, Save{1}, Match{}}));
  EXPECT_EQ(program_of("a??"), (std::vector<Inst>{Save{0}, Split{3, 2}, Char{U'a'}, Save{1}, Match{}}));
  EXPECT_EQ(program_of("a{2,3}"), (std::vector<Inst>{Save{0}, Char{U'a'}, Char{U'a'}, Split{4, 5}, Char{U'a'},
                                                     Save{1}, Match{}}));
  // Leaving one optional copy skips all later ones.
  EXPECT_EQ(program_of("a{0,2}"), (std::vector<Inst>{Save{0}, Split{2, 5}, Char{U'a'}, Split{4, 5}, Char{U'a'},
                                                     Save{1}, Match{}}));
  // Two mandatory copies, then a loop at index 3 that the Jmp returns to.
  EXPECT_EQ(program_of("a{2,}"), (std::vector<Inst>{Save{0}, Char{U'a'}, Char{U'a'}, Split{4, 6}, Char{U'a'}, Jmp{3},
                                                    Save{1}, Match{}}));
  EXPECT_EQ(program_of("^.$\\b\\B"), (std::vector<Inst>{Save{0}, Start{}, Any{}, End{}, WordBoundary{true},
                                                        WordBoundary{false}, Save{1}, Match{}}));
}

// Group n saves to slots 2n and 2n+1, and a non-capturing group emits no saves and takes no
// number.
TEST(Compile, GroupsAreNumberedByOpeningParenthesis) {
  auto re = Regex::compile("(a)(?:b)(c)", false);
  ASSERT_TRUE(re);
  EXPECT_EQ(re->groups(), 2u);
  EXPECT_EQ(re->program(), (std::vector<Inst>{Save{0}, Save{2}, Char{U'a'}, Save{3}, Char{U'b'}, Save{4}, Char{U'c'},
                                              Save{5}, Save{1}, Match{}}));
  auto nested = Regex::compile("((a)|(b))", false);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->groups(), 3u);
  // Both branches meet at index 10, the Save{3} that closes the outer group; the Jmp from the
  // first branch must land there, not after it, or group 1 would have no end.
  EXPECT_EQ(nested->program(), (std::vector<Inst>{Save{0}, Save{2}, Split{3, 7}, Save{4}, Char{U'a'}, Save{5}, Jmp{10},
                                                  Save{6}, Char{U'b'}, Save{7}, Save{3}, Save{1}, Match{}}));
}

// Covers text that looks special but is literal: escapes without a meaning of their own, such as
// `\1` and `\x41`, and braces that do not form a valid count, such as `a{3` and `a{,2}`.
TEST(Compile, EscapesAndLiterals) {
  struct Case {
    std::string_view pattern;
    std::vector<Inst> body;  // between Save 0 and Save 1
  };
  const Case cases[] = {
      {"\\.", {Char{U'.'}}},
      {"\\1", {Char{U'1'}}},
      {"\\x41", {Char{U'x'}, Char{U'4'}, Char{U'1'}}},
      {"\\n\\r\\t", {Char{U'\n'}, Char{U'\r'}, Char{U'\t'}}},
      {"\\d\\W\\s", {Class{{Item::digit(true)}, false}, Class{{Item::word(false)}, false}, Class{{Item::space(true)}, false}}},
      {"a{3", {Char{U'a'}, Char{U'{'}, Char{U'3'}}},
      {"a{x}", {Char{U'a'}, Char{U'{'}, Char{U'x'}, Char{U'}'}}},
      {"{2}", {Char{U'{'}, Char{U'2'}, Char{U'}'}}},
      {"a{,2}", {Char{U'a'}, Char{U'{'}, Char{U','}, Char{U'2'}, Char{U'}'}}},
      {"a{3}", {Char{U'a'}, Char{U'a'}, Char{U'a'}}},
      // A brace after a counted quantifier starts a new atom, and that is a literal brace.
      {"a{1}{2}", {Char{U'a'}, Char{U'{'}, Char{U'2'}, Char{U'}'}}},
      {"^{x}", {Start{}, Char{U'{'}, Char{U'x'}, Char{U'}'}}},
      {"]}", {Char{U']'}, Char{U'}'}}},
      {"é", {Char{U'é'}}},
      {"[]a]", {Class{{Item::single(U']'), Item::single(U'a')}, false}}},
      {"[^]a]", {Class{{Item::single(U']'), Item::single(U'a')}, true}}},
      {"[a-]", {Class{{Item::single(U'a'), Item::single(U'-')}, false}}},
      {"[-a]", {Class{{Item::single(U'-'), Item::single(U'a')}, false}}},
      {"[a-cx-z]", {Class{{Item::range(U'a', U'c'), Item::range(U'x', U'z')}, false}}},
      {"[a-c-e]", {Class{{Item::range(U'a', U'c'), Item::single(U'-'), Item::single(U'e')}, false}}},
      // The end of a range is literal; a named item never starts one.
      {"[!-\\d]", {Class{{Item::range(U'!', U'\\'), Item::single(U'd')}, false}}},
      {"[\\d-z]", {Class{{Item::digit(true), Item::single(U'-'), Item::single(U'z')}, false}}},
      {"[\\]\\n\\S]", {Class{{Item::single(U']'), Item::single(U'\n'), Item::space(false)}, false}}},
      {"[\\t-\\r]", {Class{{Item::range(U'\t', U'\\'), Item::single(U'r')}, false}}},
      {"[.^$|(]", {Class{{Item::single(U'.'), Item::single(U'^'), Item::single(U'$'), Item::single(U'|'),
                          Item::single(U'(')}, false}}},
  };
  for (const Case& c : cases) {
    // Adds the opening and closing instructions that surround every body, so the table lists only
    // what the pattern itself contributes.
    std::vector<Inst> want{Save{0}};
    want.insert(want.end(), c.body.begin(), c.body.end());
    want.push_back(Save{1});
    want.push_back(Match{});
    EXPECT_EQ(program_of(c.pattern), want) << c.pattern;
  }
}

// The offset shows how far the parser had read. In `*a` the star is already consumed, giving 1,
// while in `a)` the parenthesis is not, also giving 1. Offsets count bytes: `é)` fails at 2
// because `é` takes two. The 23-digit count is too big for 64 bits and must still be reported as
// out of range, at 2 + 23 + 1 = 26.
TEST(Compile, SyntaxErrorsCarryReasonAndOffset) {
  struct Case {
    std::string_view pattern;
    std::size_t at;
    std::string_view message;
  };
  const Case cases[] = {
      {"*a", 1, "nothing to repeat"},
      {"^*", 2, "nothing to repeat"},
      {"a**", 3, "nothing to repeat"},
      {"a*??", 4, "nothing to repeat"},
      {"a{2}*", 5, "nothing to repeat"},
      {"$+", 2, "nothing to repeat"},
      {"\\b{2}", 5, "nothing to repeat"},
      {"\\B?", 3, "nothing to repeat"},
      {"a|*", 3, "nothing to repeat"},
      {"(*)", 2, "nothing to repeat"},
      {"a)", 1, "unmatched )"},
      {")", 0, "unmatched )"},
      {"(a))b", 3, "unmatched )"},
      {"(a", 2, "unclosed ("},
      {"((a)", 4, "unclosed ("},
      {"(?=a)", 2, "unsupported group"},
      {"(?", 2, "unsupported group"},
      {"a(?<n>b)", 3, "unsupported group"},
      {"[z-a]", 4, "reversed range"},
      {"ab[b-a]", 6, "reversed range"},
      {"[abc", 4, "unclosed ["},
      {"[", 1, "unclosed ["},
      {"[]", 2, "unclosed ["},
      {"[a-", 3, "unclosed ["},
      {"a\\", 2, "trailing backslash"},
      {"[a\\", 3, "trailing backslash"},
      {"a{201}", 6, "repeat count out of range"},
      {"a{3,2}", 6, "repeat count out of range"},
      {"a{0,201}", 8, "repeat count out of range"},
      {"a{201,}", 7, "repeat count out of range"},
      {"a{99999999999999999999999}", 26, "repeat count out of range"},
      {"é)", 2, "unmatched )"},
  };
  for (const Case& c : cases) {
    auto re = Regex::compile(c.pattern, false);
    // A fatal assertion, because the checks below read error(), which is valid only after a
    // failure.
    ASSERT_FALSE(re.has_value()) << c.pattern;
    EXPECT_EQ(re.error().kind, Error::Kind::Invalid) << c.pattern;
    EXPECT_EQ(re.error().at, c.at) << c.pattern;
    EXPECT_EQ(re.error().message(), "invalid pattern at " + std::to_string(c.at) + ": " + std::string(c.message)) << c.pattern;
  }
}

// 200 is the largest count allowed in either position, and zero is a legal count.
TEST(Compile, RepeatBoundsAtTheLimit) {
  EXPECT_TRUE(Regex::compile("a{200}", false));
  EXPECT_TRUE(Regex::compile("a{0,200}", false));
  EXPECT_TRUE(Regex::compile("a{200,}", false));
  EXPECT_TRUE(Regex::compile("a{0}", false));
}

// Fifty levels are accepted. The 51st parenthesis has been consumed when the limit is noticed,
// hence offset 51.
TEST(Compile, NestingLimit) {
  auto nested = [](int n) { return std::string(n, '(') + "a" + std::string(n, ')'); };
  EXPECT_TRUE(Regex::compile(nested(50), false));
  auto too_deep = Regex::compile(nested(51), false);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message(), "invalid pattern at 51: groups nested too deeply");
  // Non-capturing groups count towards the depth too. The outer one takes the first level, so the
  // fiftieth inner parenthesis is one too many: 3 characters for `(?:` plus 50 gives 53.
  auto non_capturing = Regex::compile("(?:" + nested(50) + ")", false);
  ASSERT_FALSE(non_capturing);
  EXPECT_EQ(non_capturing.error().at, 53u);
}

TEST(Compile, SizeLimits) {
  EXPECT_TRUE(Regex::compile(std::string(1000, 'a'), false));
  auto long_pattern = Regex::compile(std::string(1001, 'a'), false);
  ASSERT_FALSE(long_pattern);
  EXPECT_EQ(long_pattern.error(), Error::too_large());
  EXPECT_EQ(long_pattern.error().message(), "the pattern is too large");
  // The length test comes before any syntax check.
  EXPECT_EQ(Regex::compile(std::string(1001, '('), false).error(), Error::too_large());

  // 4000 instructions including the first Save, plus the closing two.
  auto full = Regex::compile("(?:a{200}){19}a{198}", false);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->program().size(), 4001u);
  auto at_limit = Regex::compile("(?:a{200}){19}a{198}b", false);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->program().size(), 4002u);
  EXPECT_EQ(Regex::compile("(?:a{200}){19}a{198}bc", false).error(), Error::too_large());
  EXPECT_EQ(Regex::compile("(a{200}){200}", false).error(), Error::too_large());
  // The count is rejected while parsing, before any instruction is emitted, so this is a syntax
  // error at 6 + 6 = 12 and not a size error.
  EXPECT_EQ(Regex::compile("(?:a*){2000}", false).error(), Error::invalid(12, Reason::RepeatOutOfRange));
}

// Forty levels stay under the nesting limit and the pattern is 40 * 3 + 40 * 6 = 360 bytes, so
// neither limit hides the case under test. Only the three fixed instructions remain.
TEST(Compile, RepeatsOfEmptyContentStayCheap) {
  // Each level multiplies by 200 copies of nothing; compiling must not walk them all.
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "(?:";
  for (int i = 0; i < 40; ++i) pattern += "){200}";
  auto re = Regex::compile(pattern, false);
  ASSERT_TRUE(re);
  EXPECT_EQ(re->program().size(), 3u);
}

// The stray byte counts as one character of one byte, so the parser carries on and reports the
// parenthesis at offset 2.
TEST(Compile, InvalidUtf8PatternDoesNotFail) {
  auto re = Regex::compile(std::string_view("a\xff)", 3), false);
  ASSERT_FALSE(re);
  EXPECT_EQ(re.error().message(), "invalid pattern at 2: unmatched )");
}

}  // namespace
