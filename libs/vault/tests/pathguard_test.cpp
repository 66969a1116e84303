/*
 * Checks the purely textual handling of vault paths: normalise either folds a path to a clean
 * relative form or refuses it, and starts_in compares the first component.
 */
#include "vault/pathguard.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vault::pathguard::normalise;
using vault::pathguard::starts_in;

TEST(Normalise, RefusesPathsThatLeaveTheVault) {
  // "a/b/.." would end up inside the vault but is refused all the same, as is a path that folds to
  // nothing. The explicit length 3 keeps the NUL, where a plain literal would end.
  const std::string cases[] = {"",        ".",        "./",      "/",      "\\notes",  "/etc/passwd", "C:notes",
                               "c:\\x",   "..",       "a/../b",  "a\\..",  "../a",     "a/b/..",     "./.\\.//",
                               std::string("a\0b", 3)};
  for (const auto& c : cases) {
    auto r = normalise(c);
    ASSERT_FALSE(r) << c;
    EXPECT_EQ(r.error().kind, vault::ErrorKind::Outside);
    EXPECT_EQ(r.error().path, c);
  }
  EXPECT_EQ(normalise("a/../b").error().message(), "\"a/../b\" is outside the vault");
  EXPECT_EQ(normalise(std::string("a\0b", 3)).error().message(), "\"a\\0b\" is outside the vault");
}

TEST(Normalise, FoldsSeparatorsAndDots) {
  // A drive needs a letter before the colon, so "1:x" is an ordinary name.
  const std::pair<std::string, std::string> cases[] = {
      {"a//b/./c.md/", "a/b/c.md"}, {"a\\b\\c.md", "a/b/c.md"}, {"./a.md", "a.md"},
      {"1:x", "1:x"},               {"::x", "::x"},             {".../a", ".../a"},
      {"..a/b..", "..a/b.."},       {".hidden", ".hidden"},     {std::string(5000, 'x'), std::string(5000, 'x')},
  };
  for (const auto& [in, out] : cases) {
    auto r = normalise(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(*r, out);
  }
}

TEST(StartsIn, ComparesTheFirstComponentExactly) {
  EXPECT_TRUE(starts_in("a/b", "a"));
  EXPECT_TRUE(starts_in("a", "a"));
  EXPECT_TRUE(starts_in("./a\\b", "a"));
  EXPECT_FALSE(starts_in("ab/c", "a"));
  EXPECT_FALSE(starts_in("A/b", "a"));
  // A path that contains ".." starts in no folder.
  EXPECT_FALSE(starts_in("a/../a", "a"));
  EXPECT_FALSE(starts_in("", "a"));
}

}  // namespace
