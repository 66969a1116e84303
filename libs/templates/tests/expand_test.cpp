/*
 * Tests expansion of {{...}} placeholders against one fixed title and moment, comparing the whole
 * output text each time. Input that is not a recognised placeholder must come back byte for byte.
 */
#include "templates/expand.hpp"

#include <gtest/gtest.h>

namespace templates::expand {
namespace {

// A fixed moment, Saturday 9 March 2024 at 14:05:07, keeps the expected texts independent of the
// clock.
Vars vars() {
  auto now = *date::DateTime::make(*date::Date::make(2024, 3, 9), 14, 5, 7);
  return Vars{"My Note", now};
}

TEST(Expand, Placeholders) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"{{date}}", "2024-03-09"},
      {"{{time}}", "14:05"},
      {"{{date:dddd}}", "Saturday"},
      {"{{time:h:mm a}}", "2:05 pm"},
      {"{{date:}}", ""},
      {"{{time:}}", ""},
      {"{{date:[Week] W}}", "Week W"},
      {"{{title}}", "My Note"},
      {"{{title:x}}", "{{title:x}}"},
      {"{{Date}}", "{{Date}}"},
      {"{{ date }}", "{{ date }}"},
      {"{{foo}}", "{{foo}}"},
      {"{{}}", "{{}}"},
      {"a {{date", "a {{date"},
      {"{{date}} and {{date", "2024-03-09 and {{date"},
      {"# {{title}}\n\nCreated {{date}} at {{time}}.\n", "# My Note\n\nCreated 2024-03-09 at 14:05.\n"},
      {"{{{date}}}", "{{{date}}}"},
      {"{{a {{date}}", "{{a {{date}}"},
      {"}} {{title}} }}", "}} My Note }}"},
      {"", ""},
      {"no placeholders", "no placeholders"},
      {"{", "{"},
      {"caf\xc3\xa9 {{title}}\r\n", "caf\xc3\xa9 My Note\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.in, vars()), c.out) << c.in;
}

// Inserted text must not be scanned again, or this title would turn into a date.
TEST(Expand, TitleIsInsertedVerbatim) {
  Vars v = vars();
  v.title = "{{date}} [YYYY]";
  EXPECT_EQ(expand("{{title}}", v), "{{date}} [YYYY]");
}

// Searching to the end from every opening would cost about 15 billion byte steps on these 300,000
// bytes.
TEST(Expand, ManyUnclosedOpeningsStayLinear) {
  std::string tmpl;
  for (int i = 0; i < 100000; ++i) tmpl += "{{x";
  EXPECT_EQ(expand(tmpl, vars()), tmpl);
}

}  // namespace
}  // namespace templates::expand
