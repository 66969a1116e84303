/*
 * Checks the quoted form of strings and the text for operating system error numbers, using exact
 * expected output.
 */
#include "text/quote.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using namespace std::string_literals;

TEST(Quote, QuotedForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/../b", R"("a/../b")"},
      {"", R"("")"},
      {"say \"hi\" \\", R"("say \"hi\" \\")"},
      {"t\tn\nr\r"s + '\0', R"("t\tn\nr\r\0")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"caf\u00E9 \u65E5\u672C", "\"caf\u00E9 \u65E5\u672C\""},       // letters unchanged
      {"a\u00A0b\u2028\u2029\u3000", R"("a\u{a0}b\u{2028}\u{2029}\u{3000}")"},  // Zs, Zl, Zp
      {"\u00AD\u200B\uFEFF", R"("\u{ad}\u{200b}\u{feff}")"},             // Cf
      {"\uE000\U0010FFFD", R"("\u{e000}\u{10fffd}")"},                   // Co
      {"\u0378", R"("\u{378}")"},                                        // unassigned
      {"e\u0301", R"("e\u{301}")"},                                      // Grapheme_Extend
      {"\u200C", R"("\u{200c}")"},
      {"\U0001F600!", "\"\U0001F600!\""},
      {"x\xFFy", "\"x\uFFFDy\""},  // bytes that are not UTF-8
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::quoted(in), out);
}

TEST(Quote, OsErrorText) {
  EXPECT_EQ(text::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(text::os_error_text(EACCES), "Permission denied (os error 13)");
  // The wording for an unknown number depends on the C library, so only the suffix with the number
  // is checked.
  EXPECT_NE(text::os_error_text(99999).find("(os error 99999)"), std::string::npos);
}

}  // namespace
