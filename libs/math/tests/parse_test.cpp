/*
 * Tests the formula parser through its two outcomes: the tree it builds, printed as text by
 * mt::show, and the error it returns, compared as a message, a kind or a whole value. Accepted
 * sources go through mt::parse_ok and refused ones through the local parse wrapper. Two tables
 * cover the constructs and the errors, and the remaining tests work at the edges of the limits on
 * source length, brace groups and nested atoms.
 */
#include "math/syntax/parse.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using math::error::Error;

// The parser, with every source it refuses recorded for the KaTeX oracle
// (which lists where KaTeX accepts what these tests expect refused).
std::expected<math::syntax::ast::Node, Error> parse(std::string_view src) {
  auto r = math::syntax::parse::parse(src);
  // The source is recorded only on failure and the result is passed on unchanged, so the wrapper
  // can replace the real parser anywhere in these tests.
  if (!r) mt::record_refused(src);
  return r;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct TreeCase {
  const char* src;
  // A glyph prints as character, class and face, a row in square brackets, and a script that is
  // absent as a dash.
  const char* tree;
};

// The printed form keeps the difference between a bare argument and a braced one: x_1^{2} gives 1
// as a plain glyph but [2] as a row. It also shows rewriting done while parsing: \binom12 becomes
// a pmatrix of two rows, and primes become superscript glyphs that join an exponent written before
// them.
TEST(Parse, BuildsTheTreeOfEveryConstruct) {
  const TreeCase cases[] = {
      {"", "[]"},
      {" ~ ~", "[]"},
      {"x ^ 2", "[scripts(x/ord/italic _- ^2/ord/roman)]"},
      {"x_1^{2}", "[scripts(x/ord/italic _1/ord/roman ^[2/ord/roman])]"},
      {"x^2'", "[scripts(x/ord/italic _- ^[2/ord/roman ′/ord/roman])]"},
      {"x''", "[scripts(x/ord/italic _- ^[′/ord/roman ′/ord/roman])]"},
      {"^2", "[scripts([] _- ^2/ord/roman)]"},
      {"a]", "[a/ord/italic ]/close/roman]"},
      {"*-|", "[∗/bin/symbol −/bin/symbol ∣/ord/symbol]"},
      {"\\{\\}", "[{/open/roman }/close/roman]"},
      {"\\ \\!\\:\\;\\quad\\qquad", "[sp(0.3333) sp(-0.1667) sp(0.2222) sp(0.2778) sp(1.0000) sp(2.0000)]"},
      {"\\le\\leq\\iff\\Leftrightarrow", "[≤/rel/symbol ≤/rel/symbol ⇔/rel/symbol ⇔/rel/symbol]"},
      {"\\varGamma\\Gamma", "[Γ/ord/italic Γ/ord/roman]"},
      {"\\sum\\int\\cdots\\ldots", "[∑/op/roman ∫/op/symbol ⋯/punct/symbol …/punct/symbol]"},
      {"\\mid\\vert\\left\\lvert x\\right\\rvert", "[∣/rel/symbol ∣/ord/symbol lr(∣ [x/ord/italic] ∣)]"},
      {"\\sin\\lim\\operatorname{rank}", "[op(sin) op(lim) op(rank)]"},
      {"\\text{a{b}c}", "[text(a{b}c)]"},
      {"\\frac12", "[frac.auto(1/ord/roman 2/ord/roman)]"},
      {"\\frac\\alpha\\beta", "[frac.auto(α/ord/italic β/ord/italic)]"},
      {"\\dfrac a b\\tfrac{}{}", "[frac.display(a/ord/italic b/ord/italic) frac.text([] [])]"},
      {"\\sqrt x", "[sqrt(x/ord/italic -)]"},
      {"\\sqrt [3]{x}", "[sqrt([x/ord/italic] [3/ord/roman])]"},
      {"\\binom12", "[pmatrix{1/ord/roman \\\\ 2/ord/roman}]"},
      {"\\bmod", "[[sp(0.2222) op(mod) sp(0.2222)]]"},
      {"\\pmod{n}", "[[sp(1.0000) (/open/roman op(mod) sp(0.2778) [n/ord/italic] )/close/roman]]"},
      {"\\xrightarrow{f}", "[scripts(→/op/roman _- ^[f/ord/italic])]"},
      {"\\hat x\\vec{v}", "[accent.0302(x/ord/italic) accent.20D7([v/ord/italic])]"},
      {"\\mathbb{R}\\mathbb{x}\\mathbb{C1}", "[[ℝ/ord/blackboard] [𝕩/ord/blackboard] [ℂ/ord/blackboard 𝟙/ord/blackboard]]"},
      {"\\mathrm{+}", "[[+/ord/roman]]"},
      {"\\mathbf{x^2}", "[[scripts(x/ord/bold _- ^2/ord/bold)]]"},
      {"\\mathcal A\\mathscr B\\mathit 1", "[A/ord/calligraphic B/ord/script 1/ord/italic]"},
      {"\\mathbfit{\\alpha}", "[[α/ord/bold_italic]]"},
      {"\\left\\langle x\\right\\rangle", "[lr(⟨ [x/ord/italic] ⟩)]"},
      {"\\left( \\langle x \\right.", "[lr(( [⟨/open/symbol x/ord/italic] .)]"},
      {"\\left\\{ x \\right\\|", "[lr({ [x/ord/italic] |)]"},
      {"\\begin{matrix}a \\\\ b\\end{matrix}", "[matrix{[a/ord/italic] \\\\ [b/ord/italic]}]"},
      {"\\begin{matrix}a \\\\ \\end{matrix}", "[matrix{[a/ord/italic] \\\\ []}]"},
      {"\\begin{pmatrix}\\,&]\\end{pmatrix}", "[pmatrix{[sp(0.1667)] & []/close/roman]}]"},
      {"\\begin{cases}1&x\\end{cases}", "[cases{[1/ord/roman] & [x/ord/italic]}]"},
  };
  for (const auto& c : cases) EXPECT_EQ(mt::show(mt::parse_ok(c.src)), c.tree) << c.src;
}

struct ErrorCase {
  // A std::string rather than a pointer, because the source for the length cap is built at run
  // time.
  std::string src;
  const char* message;
};

// Positions are byte offsets counted from 0. An unclosed group is reported where it opened, so
// \frac{1 gives 5, the brace, and an environment left open gives the brace of its name. A missing
// script argument is reported at the last thing read: the caret in x^, but the ~ at byte 3 in "x^
// ~", since blanks are skipped first. The byte ff is not valid UTF-8 and appears in the message as
// U+FFFD.
TEST(Parse, ReportsTheFirstErrorWithItsByte) {
  const ErrorCase cases[] = {
      {"x^", "math: unexpected `missing script argument` at byte 1"},
      {"x^ ~", "math: unexpected `missing script argument` at byte 3"},
      {"x^^2", "math: double script at byte 2"},
      {"x^2^3", "math: double script at byte 3"},
      {"x'^2", "math: double script at byte 2"},
      {"x_1_2", "math: double script at byte 3"},
      {"{a", "math: unbalanced brace opened at byte 0"},
      {"a}", "math: unexpected `}` at byte 1"},
      {"\\foo", "math: unknown command `\\foo` at byte 0"},
      {"\\Lim", "math: unknown command `\\Lim` at byte 0"},
      {"\\mathtt{x}", "math: unknown command `\\mathtt` at byte 0"},
      {"a\\\\b", "math: unknown command `\\\\` at byte 1"},
      {"\\&", "math: unknown command `\\&` at byte 0"},
      {"\\", "math: unexpected `lone backslash` at byte 0"},
      {"\\langle x\\rangle", "math: unexpected `\\langle outside \\left..\\right` at byte 0"},
      {"\\right)", "math: unexpected `\\right outside \\left..\\right` at byte 0"},
      {"\\end{matrix}", "math: unknown command `\\end` at byte 0"},
      {"\\left( x", "math: `\\left` opened at byte 0 has no matching `\\right`"},
      {"\\left< x\\right>", "math: unexpected `bad delimiter <` at byte 5"},
      {"\\left", "math: unexpected `missing delimiter` at byte 0"},
      {"\\left(x\\right", "math: unexpected `missing delimiter` at byte 7"},
      {"\\left\\foo x\\right)", "math: unknown command `\\foo` at byte 5"},
      {"\\left\\alpha x\\right)", "math: unknown command `\\alpha` at byte 5"},
      {"\\left\\& x\\right)", "math: unknown command `\\\\` at byte 5"},
      {"\\left( } \\right)", "math: unexpected `}` at byte 7"},
      {"\\begin{matrix}a\\end{pmatrix}", "math: `\\begin{matrix}` closed by `\\end{pmatrix}` at byte 15"},
      {"\\begin{foo}", "math: unknown command `\\foo` at byte 0"},
      {"\\begin matrix", "math: unexpected `\\begin environment name` at byte 6"},
      {"\\begin{matrix", "math: unbalanced brace opened at byte 6"},
      {"\\begin{matrix}a", "math: unbalanced brace opened at byte 6"},
      {"\\begin{matrix}a\\end", "math: unexpected `\\end environment name` at byte 15"},
      {"\\begin{matrix}}\\end{matrix}", "math: unexpected `}` at byte 14"},
      {"a & b", "math: unexpected `&` at byte 2"},
      {"a\nb", "math: unexpected `\n` at byte 1"},
      {"a\tb", "math: unexpected `\t` at byte 1"},
      {"é", "math: unexpected `é` at byte 0"},
      {"ab\xff", "math: unexpected `\xEF\xBF\xBD` at byte 2"},
      {"\\text {a}", "math: unexpected `missing command argument` at byte 5"},
      {"\\text{ab", "math: unbalanced brace opened at byte 5"},
      {"\\operatorname", "math: unexpected `missing command argument` at byte 0"},
      {"\\frac{1", "math: unbalanced brace opened at byte 5"},
      {"\\frac1", "math: unexpected `missing command argument` at byte 0"},
      {"\\frac~1", "math: unexpected `missing command argument` at byte 5"},
      {"\\sqrt[2{x}", "math: unbalanced brace opened at byte 5"},
      {std::string(20001, 'x'), "math: input of 20001 chars exceeds the 20000 cap"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.src);
    // Must be fatal: error() may not be called on a result that holds a tree. The first source
    // that is wrongly accepted therefore ends the whole table.
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().message(), c.message) << c.src;
  }
}

TEST(Parse, CapsTheSourceByCharactersNotBytes) {
  EXPECT_TRUE(parse(std::string(20000, 'x')));
  // é takes two bytes, so this is 40000 bytes but exactly 20000 characters. It passes the cap and
  // is then refused for the letter itself, which gives Unexpected; one more é turns the error into
  // too_long.
  std::string accents = repeat("é", 20000);
  auto r = parse(accents);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Error::Kind::Unexpected);
  r = parse(accents + "é");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::too_long(20001));
}

TEST(Parse, BoundsBraceGroupsAndEnvironments) {
  mt::parse_ok(repeat("{", 64) + "x" + repeat("}", 64));
  // The first 64 braces, at bytes 0 to 63, are allowed, so the error falls on the 65th, at byte
  // 64.
  auto r = parse(repeat("{", 65) + "x" + repeat("}", 65));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "math: nesting depth over the limit at byte 64");

  // An environment counts as a group; the limit is reported at its name brace.
  mt::parse_ok(repeat("\\begin{matrix}", 32) + repeat("{", 32) + "x" + repeat("}", 32) +
               repeat("\\end{matrix}", 32));
  r = parse(repeat("\\begin{matrix}", 65) + "x");
  ASSERT_FALSE(r);
  // \begin{matrix} is 14 bytes long and its name brace is 6 bytes in, so the 65th environment is
  // reported at 64 * 14 + 6 = 902.
  EXPECT_EQ(r.error(), Error::too_deep(64 * 14 + 6));
}

TEST(Parse, BoundsUnbracedNestingToo) {
  // 255 roots and their radicand make 256 nested atoms.
  mt::parse_ok(repeat("\\sqrt", 255) + " x");
  auto r = parse(repeat("\\sqrt", 256) + " x");
  ASSERT_FALSE(r);
  // Each \sqrt is 5 bytes, so the 256 roots end at byte 1280, where the blank stands. The error
  // names the x after it, which would be atom 257.
  EXPECT_EQ(r.error(), Error::too_deep(256 * 5 + 1));

  // 100 pairs are more than the 64 brace groups allowed, so \left and \right do not count as
  // groups and fall under the larger limit for nested atoms.
  mt::parse_ok(repeat("\\left(", 100) + "x" + repeat("\\right)", 100));

  // Sources that nest thousands deep within the character cap fail cleanly.
  const std::string deep[] = {
      repeat("\\hat", 4000) + "x",
      repeat("\\frac", 3000) + "xx",
      repeat("\\left(", 1500) + "x" + repeat("\\right)", 1500),
      repeat("x^\\left(", 1300) + repeat("\\right)", 1300),
      repeat("\\mathbb", 2500) + "R",
      repeat("\\sqrt[", 3000) + "x",
      repeat("\\binom x", 2000) + "y",
      repeat("\\pmod", 3000) + "n",
  };
  // The longest of these is 19501 characters, under the cap of 20000, so the length check cannot
  // refuse them first. Each nests through a different kind of argument, and only the kind of error
  // is compared, not its position.
  for (const auto& src : deep) {
    auto e = parse(src);
    // Only the first 20 characters go into the message, since the sources run to many thousands.
    ASSERT_FALSE(e) << src.substr(0, 20);
    EXPECT_EQ(e.error().kind, Error::Kind::TooDeep) << src.substr(0, 20);
  }
}

}  // namespace
