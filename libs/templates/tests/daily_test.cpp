/*
 * Checks that a folder, a date format and a date make the expected note path, that parent segments
 * are refused, and that a note name can be read back into a date with the same format. The later
 * tests also call compile_parts and match_parts directly, to pin down backtracking and what a
 * match leaves in its Captures.
 */
#include "templates/daily.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace templates::daily {
namespace {

using date::Date;

// Dereferences the result unchecked, so pass only dates that exist.
Date d(std::int32_t y, int m, int day) { return *Date::make(y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(day)); }

TEST(DailyNotePath, FolderAndFormat) {
  struct Case {
    const char* folder;
    const char* format;
    const char* path;
  };
  // Backslashes count as separators, and trailing slashes on the folder do not double up in the
  // path. A folder that is empty or just a slash adds no prefix. Only a date is passed in, so time
  // tokens print midnight.
  const Case cases[] = {
      {"Daily", "YYYY-MM-DD", "Daily/2024-03-09.md"},
      {"Daily/", "YYYY-MM-DD", "Daily/2024-03-09.md"},
      {"Daily//", "YYYY-MM-DD", "Daily/2024-03-09.md"},
      {"", "YYYY-MM-DD", "2024-03-09.md"},
      {"/", "YYYY-MM-DD", "2024-03-09.md"},
      {"Journal\\Daily", "YYYY-MM-DD", "Journal/Daily/2024-03-09.md"},
      {"Daily", "YYYY/MM/YYYY-MM-DD", "Daily/2024/03/2024-03-09.md"},
      {"Daily", "YYYY\\MMMM\\Do", "Daily/2024/March/9th.md"},
      {"./Daily", "YYYY-MM-DD", "./Daily/2024-03-09.md"},
      {"Daily", "HH:mm", "Daily/00:00.md"},
  };
  for (const auto& c : cases) {
    auto p = daily_note_path(c.folder, c.format, d(2024, 3, 9));
    ASSERT_TRUE(p.has_value()) << c.folder << " " << c.format;
    EXPECT_EQ(*p, c.path);
  }
}

TEST(DailyNotePath, RefusesParentSegments) {
  struct Case {
    const char* folder;
    const char* format;
    const char* error;
  };
  // The errors show the path after backslashes became slashes. Bracketed text matters here because
  // it lets a format, and not only a folder, produce a parent segment.
  const Case cases[] = {
      {"../Daily", "YYYY-MM-DD", "invalid path: ../Daily"},
      {"..\\Daily", "YYYY-MM-DD", "invalid path: ../Daily"},
      {"Daily/..", "YYYY-MM-DD", "invalid path: Daily/.."},
      {"Daily", "[../]YYYY", "invalid path: ../2024"},
      {"Daily", "[..\\]YYYY", "invalid path: ../2024"},
      // The name is tested before the folder.
      {"../x", "[..]", "invalid path: .."},
  };
  for (const auto& c : cases) {
    auto p = daily_note_path(c.folder, c.format, d(2024, 3, 9));
    ASSERT_FALSE(p.has_value()) << c.folder << " " << c.format;
    EXPECT_EQ(p.error().kind(), error::Kind::InvalidPath);
    EXPECT_EQ(p.error().message(), c.error);
  }
  // Only a segment of exactly two dots is refused; three dots, a single dot and empty segments
  // pass.
  EXPECT_TRUE(reject_traversal("a/.../b").has_value());
  EXPECT_TRUE(reject_traversal("a//./b").has_value());
  EXPECT_TRUE(reject_traversal("").has_value());
  EXPECT_FALSE(reject_traversal("..").has_value());
}

TEST(ParseDailyName, ReadsNamesBack) {
  struct Case {
    const char* format;
    const char* name;
    std::optional<Date> date;
  };
  // Only the last segment of the format is matched against the name, so "YYYY/MM/YYYY-MM-DD" reads
  // "2024-03-09". Two-digit years split at 69: 69 is 1969 and 68 is 2068. In "2024119" the month
  // takes 11 and leaves 9 for the day. A weekday name must be present but need not agree with the
  // date, and A matches just the letter itself.
  const Case cases[] = {
      {"YYYY-MM-DD", "2024-03-09", d(2024, 3, 9)},
      {"YYYY-MM-DD", "2024-3-9", std::nullopt},
      {"YYYY-MM-DD", "2024-02-30", std::nullopt},
      {"YYYY-MM-DD", "2024-03-09 copy", std::nullopt},
      {"YYYY-MM-DD", "x2024-03-09", std::nullopt},
      {"YYYY/MM/YYYY-MM-DD", "2024-03-09", d(2024, 3, 9)},
      {"YYYY-M-D", "2024-3-09", d(2024, 3, 9)},
      {"YYYY-M-D", "2024-12-1", d(2024, 12, 1)},
      {"D MMMM YYYY", "9 march 2024", d(2024, 3, 9)},
      {"D MMMM YYYY", "9 Mar 2024", d(2024, 3, 9)},
      {"D MMMM YYYY", "9 MAY 2024", d(2024, 5, 9)},
      {"D MMM YYYY", "9 March 2024", std::nullopt},
      {"YY-MM-DD", "69-01-01", d(1969, 1, 1)},
      {"YY-MM-DD", "68-01-01", d(2068, 1, 1)},
      {"YY-MM-DD", "00-02-29", d(2000, 2, 29)},
      {"YYYYMD", "2024119", d(2024, 11, 9)},
      {"YYYYMD", "2024131", std::nullopt},  // the first match takes month 13
      {"dddd YYYY-MM-DD", "Monday 2024-03-09", d(2024, 3, 9)},
      {"ddd YYYY-MM-DD", "mon 2024-03-09", d(2024, 3, 9)},
      {"Do MMMM YYYY", "9th March 2024", std::nullopt},
      {"[Day] YYYY-MM-DD", "Day 2024-03-09", d(2024, 3, 9)},
      {"[Note YYYY-MM-DD", "[Note 2024-03-09", d(2024, 3, 9)},

      {"YYYY-MM-DD HH:mm", "2024-03-09 14:05", d(2024, 3, 9)},
      {"YYYY-MM-DD A", "2024-03-09 A", d(2024, 3, 9)},
      {"YYYY-MM-DD A", "2024-03-09 PM", std::nullopt},
      {"YYYY-MM", "2024-03", std::nullopt},  // no day
      {"YYYY-MM-DD/", "2024-03-09", std::nullopt},  // empty last segment
      {"", "", std::nullopt},
      {"YYYY-MM-DD", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_daily_name(c.format, c.name), c.date) << c.format << " | " << c.name;
}

TEST(ParseDailyName, LengthLimits) {
  // Format segments and names of 64 bytes are read; 65 bytes are not.
  const std::string x54(54, 'x');
  // The date takes 10 bytes and the filler 54, which makes exactly 64. The letter x starts no
  // token, so it is matched literally.
  EXPECT_EQ(parse_daily_name("YYYY-MM-DD" + x54, "2024-03-09" + x54), d(2024, 3, 9));
  // The folder part of the format does not count toward the limit.
  EXPECT_EQ(parse_daily_name("Daily/YYYY-MM-DD" + x54, "2024-03-09" + x54), d(2024, 3, 9));
  EXPECT_EQ(parse_daily_name("YYYY-MM-DD" + x54 + "x", "2024-03-09" + x54 + "x"), std::nullopt);
  EXPECT_EQ(parse_daily_name("YYYY-MM-DD", "2024-03-09" + x54 + "x"), std::nullopt);
}

TEST(ParseDailyName, PathologicalBacktrackingFinishesQuickly) {
  // 32 pairs of one-or-two-digit parts against 64 digits followed by a
  // byte that can never match: without remembering failed states this
  // tries a number of splits exponential in the length.
  std::string format;
  for (int i = 0; i < 32; ++i) format += "MD";
  // 63 digits and the x make 64 bytes, within the length limit, so the refusal has to come from
  // the matcher itself.
  std::string name(63, '1');
  name += 'x';
  EXPECT_EQ(parse_daily_name(format, name), std::nullopt);

  auto parts = compile_parts(format);
  ASSERT_EQ(parts.size(), 64u);
  Captures c;
  EXPECT_FALSE(match_parts(parts, name, c));
  EXPECT_FALSE(c.month.has_value()) << "a failed match leaves nothing captured";
  // Succeeds with one digit for each of the 64 parts, reusing the same Captures after the failed
  // attempt.
  EXPECT_TRUE(match_parts(parts, std::string(64, '1'), c));
}

TEST(MatchParts, BacktracksAndRestoresFields) {
  // D then a literal 1: "11" must give D = 1 after trying 11 first.
  auto parts = compile_parts("D[1]");
  Captures c;
  ASSERT_TRUE(match_parts(parts, "11", c));
  EXPECT_EQ(c.day, 1u);
  Captures none;
  // No parts match the empty name and nothing else.
  EXPECT_TRUE(match_parts({}, "", none));
  EXPECT_FALSE(match_parts({}, "a", none));
}

}  // namespace
}  // namespace templates::daily
