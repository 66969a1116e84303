#include "templates/calendar.hpp"

#include <gtest/gtest.h>

namespace templates::calendar {
namespace {

// The grid as a string, one row per line; "." for an empty cell.
std::string show(const MonthGrid& g) {
  std::string s;
  for (const auto& row : g) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) s += ' ';
      s += row[c] ? std::to_string(*row[c]) : ".";
    }
    s += '\n';
  }
  return s;
}

TEST(MonthGrid, Layouts) {
  EXPECT_EQ(show(*month_grid(2024, 3, 0)),
            ". . . . . 1 2\n"
            "3 4 5 6 7 8 9\n"
            "10 11 12 13 14 15 16\n"
            "17 18 19 20 21 22 23\n"
            "24 25 26 27 28 29 30\n"
            "31 . . . . . .\n");
  EXPECT_EQ(show(*month_grid(2024, 3, 1)).substr(0, 14), ". . . . 1 2 3\n");
  EXPECT_EQ(show(*month_grid(2024, 3, 5)).substr(0, 14), "1 2 3 4 5 6 7\n");
  EXPECT_EQ(show(*month_grid(2024, 3, 6)).substr(0, 14), ". . . . . . 1\n");
  EXPECT_EQ(show(*month_grid(2015, 2, 0)),
            "1 2 3 4 5 6 7\n"
            "8 9 10 11 12 13 14\n"
            "15 16 17 18 19 20 21\n"
            "22 23 24 25 26 27 28\n"
            ". . . . . . .\n"
            ". . . . . . .\n");
  // A 31-day month starting on the last column uses all six rows.
  auto g = *month_grid(2025, 3, 0);  // 2025-03-01 is a Saturday
  EXPECT_EQ(g[0][6], 1);
  EXPECT_EQ(g[5][1], 31);
  EXPECT_FALSE(g[5][2].has_value());
  EXPECT_EQ((*month_grid(2024, 2, 0))[4][4], 29);
}

TEST(MonthGrid, InvalidMonth) {
  auto r = month_grid(2024, 13, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "invalid date: 2024-13-01");
  EXPECT_EQ(month_grid(10000, 1, 0).error().message(), "invalid date: 10000-01-01");
}

}  // namespace
}  // namespace templates::calendar
