/*
 * Checks that event times are read strictly, written back unchanged, quoted in errors and ordered.
 * A text without a time of day gives an all-day value, which stays distinct from a timed midnight.
 */
#include "calendar/time.hpp"

#include <gtest/gtest.h>

#include "calendar/model.hpp"
#include "support.hpp"

namespace calendar {
namespace {

using testing::T;
using time::EventTime;

TEST(EventTime, AcceptedTextsRoundTrip) {
  for (const char* s : {"2024-02-29", "0000-01-01", "9999-12-31T23:59", "2024-05-01T09:30", "2024-05-01T00:00"}) {
    auto t = EventTime::parse(s);
    ASSERT_TRUE(t) << s;
    EXPECT_EQ(t->text(), s);
  }
  EXPECT_FALSE(EventTime::parse("2024-02-29")->is_timed());
  EXPECT_TRUE(EventTime::parse("2024-05-01T09:30")->is_timed());
}

TEST(EventTime, RefusedTextsQuoteTheInput) {
  // Fields have a fixed width and admit no sign, blank, seconds or zone; the day must exist in its
  // month.
  for (const char* s : {"2023-02-29", "2024-13-01", "2024-04-31", "2024-00-10", "2024-5-01", "24-05-01", "2024-05-01-",
                        "+024-05-01", "2024-05-01T9:30", "2024-05-01T09:30:00", "2024-05-01T24:00", "2024-05-01T09:60",
                        "2024-05-01 09:30", "2024-05-01t09:30", "2024-05-01T09:30Z", "2024-05-01T", " 2024-05-01", ""}) {
    auto t = EventTime::parse(s);
    ASSERT_FALSE(t) << s;
    EXPECT_EQ(t.error().message(), std::string("invalid time: ") + s);
  }
}

TEST(EventTime, QuoteIsCutAtThirtyTwoCharacters) {
  std::string long_text(40, 'x');
  EXPECT_EQ(EventTime::parse(long_text).error().message(), "invalid time: " + std::string(32, 'x'));
  // Each é takes two bytes in UTF-8. The quote is cut by characters, so 64 bytes remain; cutting
  // at 32 bytes would keep just 16 letters.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "é";
  std::string cut;
  for (int i = 0; i < 32; ++i) cut += "é";
  EXPECT_EQ(EventTime::parse(wide).error().message(), "invalid time: " + cut);
}

TEST(EventTime, Order) {
  // An all-day value sorts before midnight of the same day.
  const char* ascending[] = {"2024-05-01", "2024-05-01T00:00", "2024-05-01T09:30", "2024-05-01T10:00", "2024-05-02"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) EXPECT_LT(T(ascending[i]), T(ascending[i + 1]));
  EXPECT_EQ(T("2024-05-01"), T("2024-05-01"));
}

TEST(EventTime, NegativeYearIsWrittenWithItsSign) {
  auto d = templates::date::Date::make(-5, 1, 2);
  ASSERT_TRUE(d);
  // The sign takes one of the four year places.
  EXPECT_EQ(EventTime::all_day(*d).text(), "-005-01-02");
}

}  // namespace
}  // namespace calendar
