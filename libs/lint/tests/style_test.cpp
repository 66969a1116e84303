/*
 * Tests how writing habits are learned: profile reduces one note to a prevailing choice per trait,
 * and Vote counts those choices over many notes. Choices are positions in fixed tables, for list
 * markers "-", "*", "+". A note therefore has at most one vote per trait, however long it is.
 */
#include <gtest/gtest.h>

#include <string>

#include "lint/style.hpp"

namespace {

using lint::style::NoteStyle;
using lint::style::profile;
using lint::style::Vote;

TEST(Profile, PrevailingValuesWithTiesToTableOrder) {
  // Two against two: "-" wins by its place in the table, although "*" comes first in the text.
  EXPECT_EQ(profile("* a\n* b\n- c\n- d\n").list_marker, 0);
  EXPECT_EQ(profile("+ a\n+ b\n+ c\n* d\n* e\n- f\n- g\n").list_marker, 2);
  EXPECT_EQ(profile("plain text\n"), NoteStyle{});
  EXPECT_EQ(profile("Title\n===\n").heading_style, 1);
  EXPECT_FALSE(profile("Title\n-\n").heading_style);
  EXPECT_FALSE(profile("\n---\n").heading_style);
  EXPECT_EQ(profile("# A\nTitle\n--\n").heading_style, 0);
}

TEST(Profile, Dates) {
  struct Case {
    const char* text;
    std::optional<std::uint8_t> format;
  };
  // The month must be valid, but the day isn't checked against its month, so February 31 counts. A
  // letter before the date rules it out and one after it doesn't, as in "31T10:00". Fenced code is
  // skipped, inline code is not.
  const Case cases[] = {
      {"2024-13-01", std::nullopt},   {"2024-02-31", 0},           {"x2024-01-01", std::nullopt},
      {"_2024-01-01", 0},             {"2024-01-011", std::nullopt}, {"2024-01/01", std::nullopt},
      {"01.02.2024", 3},              {"1.2.2024", std::nullopt},  {"on 31/12/2024 and", 2},
      {"2024/01/31T10:00", 1},        {"```\n2024-01-01\n```\n", std::nullopt},
      {"`2024-01-01`", 0},            {"---\nd: 01.01.2024\n---\n2024-01-01 2024-01-02", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(profile(c.text).date_format, c.format) << c.text;
}

TEST(Vote, StyleNeedsTwentyVotersAndMoreThanEightyPercent) {
  Vote v;
  v.list[1] = 19;
  EXPECT_FALSE(v.style(20, 0.8f).list_marker);
  v.list[1] = 20;
  EXPECT_EQ(v.style(20, 0.8f).list_marker, '*');
  Vote split;
  // 16 of 20 is exactly 80 percent and not enough; 17 of 20 is 85 and passes.
  split.list = {4, 16, 0};
  EXPECT_FALSE(split.style(20, 0.8f).list_marker);
  split.list = {3, 17, 0};
  EXPECT_EQ(split.style(20, 0.8f).list_marker, '*');
  Vote dates;
  dates.date[3] = 25;
  dates.heading[0] = 25;
  const auto s = dates.style(20, 0.8f);
  EXPECT_EQ(s.date_format, "DD.MM.YYYY");
  EXPECT_EQ(s.heading_style, lint::model::HeadingStyle::Atx);
}

TEST(Vote, ReportSortsEachTraitByCount) {
  Vote v;
  v.list = {3, 5, 0};
  const auto rows = v.report();
  // "+" has no votes and gets no row. Percentages are of the trait's own total: 5 of 8 is 62.5.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value, "*");
  EXPECT_EQ(rows[0].count, 5u);
  EXPECT_EQ(rows[0].total, 8u);
  EXPECT_FLOAT_EQ(rows[0].percent, 62.5f);
  EXPECT_EQ(rows[1].value, "-");
  EXPECT_FLOAT_EQ(rows[1].percent, 37.5f);
  EXPECT_TRUE(Vote{}.report().empty());
  Vote one = Vote::of(profile("# h\n- a\n2024-01-01\n"));
  EXPECT_EQ(one.list, (std::array<std::uint64_t, 3>{1, 0, 0}));
  EXPECT_EQ(one.heading, (std::array<std::uint64_t, 2>{1, 0}));
  EXPECT_EQ(one.date, (std::array<std::uint64_t, 4>{1, 0, 0, 0}));
}

}  // namespace
