/*
 * Pins the calendar arithmetic to known dates, exact error texts and the edges of the supported
 * range. The ends recur throughout: -9999-01-01 is day -4371587 and 9999-12-31 is day 2932896.
 * Tests of the current time mostly pass in a FixedClock, so their results do not depend on when
 * they run; the last one is the exception.
 */
#include "templates/date.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace templates::date {
namespace {

// Dereferences the result unchecked, so an invalid date must go through Date::make directly, as
// the refusal cases do.
Date d(std::int32_t y, int m, int day) { return *Date::make(y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(day)); }

TEST(Date, ValidationFollowsTheGregorianLeapRule) {
  struct Case {
    std::int32_t y;
    int m, d;
    const char* error;  // nullptr when valid
  };
  // 1900 and -100 divide by 100 but not by 400, so they have no 29 February; 2000, 0 and -400 do.
  // The padding width of four includes the minus sign, which is why year -5 prints as -005.
  const Case cases[] = {
      {2024, 2, 29, nullptr},
      {2023, 2, 29, "invalid date: 2023-02-29"},
      {1900, 2, 29, "invalid date: 1900-02-29"},
      {2000, 2, 29, nullptr},
      {0, 2, 29, nullptr},
      {-400, 2, 29, nullptr},
      {-100, 2, 29, "invalid date: -100-02-29"},
      {2024, 0, 1, "invalid date: 2024-00-01"},
      {2024, 13, 1, "invalid date: 2024-13-01"},
      {2024, 1, 0, "invalid date: 2024-01-00"},
      {2024, 4, 31, "invalid date: 2024-04-31"},
      {10000, 1, 1, "invalid date: 10000-01-01"},
      {-10000, 1, 1, "invalid date: -10000-01-01"},
      {-5, 1, 0, "invalid date: -005-01-00"},
      {-9999, 1, 1, nullptr},
      {9999, 12, 31, nullptr},
  };
  for (const auto& c : cases) {
    auto r = Date::make(c.y, static_cast<std::uint8_t>(c.m), static_cast<std::uint8_t>(c.d));
    // Adds the case to any failure message, since all cases share the same assertions.
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->year(), c.y);
      EXPECT_EQ(r->month(), c.m);
      EXPECT_EQ(r->day(), c.d);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind(), error::Kind::InvalidDate);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(Date, DaysSinceEpochBothWays) {
  struct Case {
    Date date;
    std::int32_t days;
  };
  // The negative counts check rounding below zero. 0000-03-01 is where a 400-year era begins in
  // the conversion, so its count of -719468 is the bare offset between that day and 1970.
  const Case cases[] = {
      {d(1970, 1, 1), 0},           {d(1969, 12, 31), -1},        {d(2000, 3, 1), 11017},
      {d(2024, 2, 29), 19782},      {d(9999, 12, 31), 2932896},   {d(-9999, 1, 1), -4371587},
      {d(0, 1, 1), -719528},        {d(0, 3, 1), -719468},        {d(-1, 12, 31), -719529},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date.debug_text());
    EXPECT_EQ(c.date.to_days_since_epoch(), c.days);
    auto back = Date::from_days_since_epoch(c.days);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.date);
  }
}

TEST(Date, EveryDayRoundTripsAcrossTheWholeRange) {
  // Walk the whole supported range once: conversions must be inverse and
  // consecutive days must be consecutive dates.
  Date prev = d(-9999, 1, 1);
  // Starts one day after the first date because prev already holds it. The loop covers about 7.3
  // million days, and the ASSERT forms stop it at the first mismatch instead of reporting each
  // one.
  for (std::int32_t n = -4371587 + 1; n <= 2932896; ++n) {
    auto cur = Date::from_days_since_epoch(n);
    ASSERT_TRUE(cur.has_value()) << n;
    ASSERT_EQ(cur->to_days_since_epoch(), n);
    ASSERT_LT(prev, *cur);
    prev = *cur;
  }
  EXPECT_EQ(prev, d(9999, 12, 31));
}

TEST(Date, ConversionOutsideTheRangeFails) {
  // The first two values lie one day outside either end. The 32-bit extremes check that the count
  // is widened before the epoch offset is added.
  for (std::int32_t n : {2932897, -4371588, std::numeric_limits<std::int32_t>::max(),
                         std::numeric_limits<std::int32_t>::min()}) {
    auto r = Date::from_days_since_epoch(n);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "invalid date: " + std::to_string(n) + " days since epoch");
  }
}

TEST(Date, AddDays) {
  EXPECT_EQ(*d(2024, 2, 28).add_days(1), d(2024, 2, 29));
  EXPECT_EQ(*d(2024, 3, 1).add_days(-1), d(2024, 2, 29));
  EXPECT_EQ(*d(2024, 3, 1).add_days(0), d(2024, 3, 1));
  EXPECT_EQ(*d(1970, 1, 1).add_days(2932896), d(9999, 12, 31));

  // This sum does not fit in 32 bits, so add_days refuses it itself and names the date and the
  // step.
  auto over = d(2024, 3, 9).add_days(std::numeric_limits<std::int32_t>::max());
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "invalid date: Date { year: 2024, month: 3, day: 9 } plus 2147483647 days");

  // Here the sum fits, and the refusal comes from the conversion back to a date, so the text
  // carries only the day count.
  auto beyond = d(9999, 12, 31).add_days(1);
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().message(), "invalid date: 2932897 days since epoch");

  // The same overflow in the other direction: -4371587 plus the smallest 32-bit value.
  auto under = d(-9999, 1, 1).add_days(std::numeric_limits<std::int32_t>::min());
  ASSERT_FALSE(under.has_value());
  EXPECT_EQ(under.error().message(), "invalid date: Date { year: -9999, month: 1, day: 1 } plus -2147483648 days");
}

TEST(Date, WeekdayAndDebugText) {
  EXPECT_EQ(d(1970, 1, 1).weekday(), Weekday::Thursday);
  EXPECT_EQ(d(2024, 1, 1).weekday(), Weekday::Monday);
  // Day -4, where the weekday sum is exactly 0; the days before it need a remainder that stays
  // non-negative.
  EXPECT_EQ(d(1969, 12, 28).weekday(), Weekday::Sunday);
  EXPECT_EQ(d(2024, 3, 9).weekday(), Weekday::Saturday);
  EXPECT_EQ(d(-9999, 1, 1).weekday(), Weekday::Monday);
  EXPECT_EQ(d(2024, 3, 9).debug_text(), "Date { year: 2024, month: 3, day: 9 }");
  EXPECT_EQ(d(-5, 12, 1).debug_text(), "Date { year: -5, month: 12, day: 1 }");
}

TEST(Date, OrderIsYearThenMonthThenDay) {
  EXPECT_LT(d(2023, 12, 31), d(2024, 1, 1));
  EXPECT_LT(d(2024, 1, 31), d(2024, 2, 1));
  EXPECT_LT(d(-1, 12, 31), d(0, 1, 1));
  // A default-constructed Date is the epoch day, not an invalid value.
  EXPECT_EQ(Date(), d(1970, 1, 1));
}

TEST(DateTime, TimeOfDayBounds) {
  EXPECT_TRUE(DateTime::make(d(2024, 1, 5), 23, 59, 59).has_value());
  struct Case {
    int h, m, s;
    const char* error;
  };
  // Each case is one past the limit of a single field, so a leap second written as 60 is refused
  // too.
  const Case bad[] = {
      {24, 0, 0, "invalid date: Date { year: 2024, month: 1, day: 5 } 24:00:00"},
      {0, 60, 0, "invalid date: Date { year: 2024, month: 1, day: 5 } 00:60:00"},
      {1, 2, 60, "invalid date: Date { year: 2024, month: 1, day: 5 } 01:02:60"},
  };
  for (const auto& c : bad) {
    auto r = DateTime::make(d(2024, 1, 5), static_cast<std::uint8_t>(c.h), static_cast<std::uint8_t>(c.m),
                            static_cast<std::uint8_t>(c.s));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.error);
  }
}

// A clock that fails the test when it is read.
class UnreadableClock final : public Clock {
 public:
  // ADD_FAILURE records the failure without stopping, so a value must still be returned.
  std::int64_t utc_seconds() const override {
    ADD_FAILURE() << "clock read for a refused offset";
    return 0;
  }
};

TEST(DateTime, NowWithOffset) {
  // 23:30 UTC plus 60 minutes is 00:30 on the next day, so the offset has to be applied before the
  // date is split off.
  const std::int64_t t2330 = static_cast<std::int64_t>(d(2024, 3, 9).to_days_since_epoch()) * 86400 + 23 * 3600 + 30 * 60;
  auto plus = DateTime::now_with_offset(60, FixedClock(t2330));
  ASSERT_TRUE(plus.has_value());
  EXPECT_EQ(*plus, *DateTime::make(d(2024, 3, 10), 0, 30, 0));

  // 00:30 on 1 March minus an hour falls back to 29 February, as 2024 is a leap year.
  const std::int64_t t0030 = static_cast<std::int64_t>(d(2024, 3, 1).to_days_since_epoch()) * 86400 + 30 * 60;
  auto minus = DateTime::now_with_offset(-60, FixedClock(t0030));
  ASSERT_TRUE(minus.has_value());
  EXPECT_EQ(*minus, *DateTime::make(d(2024, 2, 29), 23, 30, 0));

  // A full day either way is still accepted; the loop below goes one minute further.
  EXPECT_TRUE(DateTime::now_with_offset(1440, FixedClock(0)).has_value());
  EXPECT_TRUE(DateTime::now_with_offset(-1440, FixedClock(0)).has_value());
  // Second -1 is day -1 with 86399 seconds left, hence 23:59:59 on the last day of 1969.
  EXPECT_EQ(*DateTime::now_with_offset(0, FixedClock(-1)), *DateTime::make(d(1969, 12, 31), 23, 59, 59));

  for (std::int32_t off : {1441, -1441}) {
    auto r = DateTime::now_with_offset(off, UnreadableClock());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), error::Kind::InvalidUtcOffset);
    EXPECT_EQ(r.error().message(), "invalid UTC offset: " + std::to_string(off) + " minutes");
  }
}

TEST(DateTime, NowFailsForClocksOutsideTheCalendar) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Adding 60 seconds to the largest 64-bit value overflows, and that is reported as an offset
  // error.
  auto overflow = DateTime::now_with_offset(1, FixedClock(max));
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error().message(), "invalid UTC offset: 1 minutes");

  // With offset 0 nothing overflows, but the day count, about 1.07e14, does not fit in 32 bits, so
  // the text gives the seconds.
  auto huge = DateTime::now_with_offset(0, FixedClock(max));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message(), "invalid date: " + std::to_string(max) + " seconds since epoch");

  // The first second after 9999-12-31. Its day count fits in 32 bits, so only the year limit
  // refuses it; one second less is the last valid moment.
  const std::int64_t after_range = (2932896LL + 1) * 86400;
  auto beyond = DateTime::now_with_offset(0, FixedClock(after_range));
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().message(), "invalid date: 2932897 days since epoch");

  auto last = DateTime::now_with_offset(0, FixedClock(after_range - 1));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(*last, *DateTime::make(d(9999, 12, 31), 23, 59, 59));
}

TEST(DateTime, SystemClockIsAfterThisCodeWasWritten) {
  // No clock is passed, so the result depends on the machine's time being set to 2024 or later.
  auto now = DateTime::now_with_offset(0);
  ASSERT_TRUE(now.has_value());
  EXPECT_GE(now->date(), d(2024, 1, 1));
}

}  // namespace
}  // namespace templates::date
