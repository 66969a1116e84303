/*
 * Checks which bytes a match of a pattern can begin with, as `first_bytes` works them out from the
 * pattern text. Each row compares the result, turned into a string by `shown`, with the expected
 * bytes; no set at all reads as `any`.
 */
#include <gtest/gtest.h>

#include <string>

#include "first_bytes.hpp"

namespace {

// Bytes come out in ascending order, so expected strings must be sorted: `if|else|for` gives
// `efi`. For `é` only the first of its two UTF-8 bytes appears, `\xc3`.
std::string shown(const std::optional<syntax::grammar::ByteSet>& s) {
  if (!s) return "any";
  std::string out;
  for (int b = 0; b < 256; ++b) {
    if ((*s)[b]) out += static_cast<char>(b);
  }
  return out;
}

TEST(FirstBytes, AreReadConservatively) {
  struct Case {
    std::string pattern, first;
  } cases[] = {
      {"//.*$", "/"},
      {"\\b(?:if|else|for)\\b", "efi"},
      {"(\\.)\\s*([a-z]+)", "."},
      {"[-+*/]|===", "*+-/="},
      {"\\b0[xX][0-9A-Fa-f]+", "0"},
      {"(?:\\b\\d+|\\.\\d+)", ".0123456789"},
      {"^\\[\\[", "["},
      {"\"\"\"(?!\")", "\""},
      {"\\\\\\n", "\\"},
      {"é+", "\xc3"},
      // anything that could match empty or start anywhere
      {"$\\n?", "any"},
      {"(?=\\n)", "any"},
      {"(?<=a)b", "b"},
      {"(?<![a-z(])x(?=y)", "x"},
      {"(?!a|b)(c)", "c"},
      {"(?i)abc", "any"},
      {"a?b", "any"},
      {"a*", "any"},
      {"a{0,2}b", "any"},
      {"(a|)b", "any"},
      {"|a", "any"},
      {".x", "any"},
      {"\\w+", "any"},
      {"\\s", "any"},
      {"[^a]", "any"},
      {"[[:alpha:]]", "any"},
      {"\\1", "any"},
      {"(ab", "any"},
      {"a)", "any"},
      {"(a)?b", "any"},
      {"a{2}", "a"},
      {"(?:ab)+c", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(syntax::grammar::first_bytes(c.pattern)), c.first) << c.pattern;
}

}  // namespace
