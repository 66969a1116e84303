/*
 * Tests the date formatter through whole format strings, and its helpers token_at and pad_u32
 * directly. Most cases build a moment with at(), format it and compare the text, so a failure
 * shows either a wrong token value or a wrong split of the format string.
 */
#include "templates/format.hpp"

#include <gtest/gtest.h>

#include <string>

namespace templates::format {
namespace {

using date::Date;
using date::DateTime;

// Dereferences both make() results without a check, so callers must pass a real date and time. The
// casts narrow to 8 bits, so a value above 255 would wrap before make() sees it.
DateTime at(std::int32_t y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return *DateTime::make(*Date::make(y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d)),
                         static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(mi), static_cast<std::uint8_t>(s));
}

TEST(Format, EveryToken) {
  const DateTime t = at(2024, 3, 9, 14, 5, 7);  // a Saturday
  struct Case {
    const char* fmt;
    const char* out;
  };
  // Tokens are taken longest first from the left, and what matches none is copied. So "DDD" is DD
  // then D, "09" and "9", while "YYY" is YY followed by a lone Y that stays a letter.
  const Case cases[] = {
      {"YYYY", "2024"},   {"YY", "24"},      {"MMMM", "March"}, {"MMM", "Mar"}, {"MM", "03"},     {"M", "3"},
      {"Do", "9th"},      {"DD", "09"},      {"D", "9"},        {"dddd", "Saturday"},             {"ddd", "Sat"},
      {"d", "6"},         {"HH", "14"},      {"H", "14"},       {"hh", "02"},   {"h", "2"},       {"mm", "05"},
      {"m", "5"},         {"ss", "07"},      {"s", "7"},        {"A", "PM"},    {"a", "pm"},
      // Combinations and longest-first tokenisation.
      {"YYYY-MM-DD", "2024-03-09"},
      {"dddd, MMMM Do YYYY", "Saturday, March 9th 2024"},
      {"ddd D MMM YY", "Sat 9 Mar 24"},
      {"HH:mm:ss", "14:05:07"},
      {"h:mm A", "2:05 PM"},
      {"hh a", "02 pm"},
      {"M/D", "3/9"},
      {"DDD", "099"},
      {"YYY", "24Y"},
      {"YYYYMMDDHHmmss", "20240309140507"},
      {"Y W T x", "Y W T x"},
      // Literals in brackets, and an unclosed bracket.
      {"[Week of] YYYY", "Week of 2024"},
      {"[YYYY]", "YYYY"},
      {"[]YYYY", "2024"},
      {"[YYYY", "[2024"},
      {"YYYY [a] [MM", "2024 a [03"},
      {"]YYYY", "]2024"},
      {"", ""},
      {"\xc3\xbc \xe2\x80\x94 DD", "\xc3\xbc \xe2\x80\x94 09"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(t, c.fmt), c.out) << c.fmt;
}

TEST(Format, TwelveHourClockAndMeridiem) {
  struct Case {
    int h, m;
    const char* out;
  };
  // Both ends of the half-day wrap: hours 0 and 12 show as 12, and 23 shows as 11. The meridiem
  // changes at 12:00, not after it.
  const Case cases[] = {{0, 5, "12:05 AM am"}, {11, 59, "11:59 AM am"}, {12, 0, "12:00 PM pm"}, {23, 1, "11:01 PM pm"}};
  for (const auto& c : cases) EXPECT_EQ(format(at(2024, 1, 1, c.h, c.m), "h:mm A a"), c.out) << c.h;
}

TEST(Format, YearsAtTheEdges) {
  struct Case {
    std::int32_t y;
    const char* yyyy;
    const char* yy;
  };
  // YYYY pads the digits to four and puts the sign in front. YY is the year modulo 100, never
  // negative: -5 gives 95 and -9999 gives 01.
  const Case cases[] = {{5, "0005", "05"},       {-5, "-0005", "95"},    {0, "0000", "00"},
                        {-9999, "-9999", "01"},  {9999, "9999", "99"},  {-100, "-0100", "00"}};
  for (const auto& c : cases) {
    EXPECT_EQ(format(at(c.y, 1, 1), "YYYY"), c.yyyy) << c.y;
    EXPECT_EQ(format(at(c.y, 1, 1), "YY"), c.yy) << c.y;
  }
}

TEST(Format, OrdinalSuffixes) {
  // 11, 12 and 13 take "th" although they end in 1, 2 and 3; 21, 22 and 23 return to the regular
  // suffixes.
  const std::pair<int, const char*> cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},
                                               {10, "10th"}, {11, "11th"}, {12, "12th"}, {13, "13th"},
                                               {20, "20th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"},
                                               {24, "24th"}, {30, "30th"}, {31, "31st"}};
  for (auto [day, out] : cases) EXPECT_EQ(format(at(2024, 1, day), "Do"), out);
}

TEST(Format, AllNames) {
  const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(format(at(2024, m, 1), "MMMM"), months[m - 1]);
    EXPECT_EQ(format(at(2024, m, 1), "MMM"), std::string(months[m - 1]).substr(0, 3));
  }
  // 2024-03-03 is a Sunday.
  const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // i is also the expected value of the d token, which counts from Sunday as 0: 3 March gives 0
  // and 9 March gives 6.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(format(at(2024, 3, 3 + i), "dddd ddd d"),
              std::string(days[i]) + " " + std::string(days[i]).substr(0, 3) + " " + std::to_string(i));
  }
}

TEST(Format, TokenAtReportsTheRest) {
  auto t = token_at("Dor");
  // An ASSERT, because the next lines dereference t.
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->first, Token::Do);
  EXPECT_EQ(t->second, "r");
  // Four letters are the longest month token, so the fifth M is left for the next call.
  EXPECT_EQ(token_at("MMMMM")->first, Token::MMMM);
  EXPECT_EQ(token_at("MMM")->second, "");
  EXPECT_FALSE(token_at("").has_value());
  EXPECT_FALSE(token_at("Y").has_value());
  EXPECT_FALSE(token_at("x").has_value());
}

// The width is a minimum: 12345 keeps its five digits at width 2, and zero still prints one digit
// at width 0.
TEST(Format, PadNeverCuts) {
  EXPECT_EQ(pad_u32(7, 3), "007");
  EXPECT_EQ(pad_u32(12345, 2), "12345");
  EXPECT_EQ(pad_u32(0, 0), "0");
  EXPECT_EQ(pad_u32(4294967295u, 12), "004294967295");
}

TEST(Format, LongFormatsAndUnclosedBracketRuns) {
  // Many opening brackets without a closing one must stay linear and copy
  // every bracket.
  std::string fmt(200000, '[');
  // The token after the brackets must still be formatted, which shows that an unclosed bracket is
  // a literal and does not swallow the rest.
  fmt += "YYYY";
  EXPECT_EQ(format(at(2024, 1, 1), fmt), std::string(200000, '[') + "2024");
}

}  // namespace
}  // namespace templates::format
