/*
 * Tests the readers for dates, integers and file names, then the daily note, template and calendar
 * commands. The reader tests call functions directly; the others write files into a vault, open a
 * session and run commands by name. Results are checked in the returned JSON, in the files on disk
 * and in the session's index or buffers. Several tests change the session's configuration or files
 * between commands, so the order of their steps matters.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "vault/daily.hpp"
#include "folders_fixture.hpp"

namespace {

using vt_test::VaultTest;
using J = json::Value;
namespace fs = std::filesystem;
namespace daily = engine::vault::daily;
using engine::error::CommandError;

TEST(DailyReaders, ParseDate) {
  EXPECT_EQ(*daily::parse_date("2024-02-29"), *templates::date::Date::make(2024, 2, 29));
  struct Case {
    std::string text;
    std::string why;
  };
  // The width is checked before the digits: "+024" and "2 " have the right width and are refused
  // as not a number. Whatever follows the second dash belongs to the day, so "29-1" is four
  // characters wide and fails on width.
  const Case cases[] = {
      {"20240229", "the month is missing"},
      {"2024-02", "the day is missing"},
      {"2024-2-29", "the fields must be four, two and two digits wide"},
      {"+024-02-29", "the year is not a number"},
      {"2024-0x-29", "the month is not a number"},
      {"2024-02-2 ", "the day is not a number"},
      {"2024-02-29-1", "the fields must be four, two and two digits wide"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(daily::parse_date(c.text).error(),
              CommandError::make("invalid_params", fmt::format("`{}` is not a YYYY-MM-DD date: {}", c.text, c.why)));
  }
  // The shape is right but 2023 has no 29 February, so the error is the calendar's own and carries
  // no reason about the format.
  EXPECT_EQ(daily::parse_date("2023-02-29").error(), CommandError::make("invalid_params", "invalid date: 2023-02-29"));
}

TEST(DailyReaders, OptionalIntegerAndFileStem) {
  // `b` is one above the largest 32-bit value and `g` is the smallest one. `f` is 2^63, one too
  // many for a signed 64-bit integer, and is reported as no integer instead of out of range.
  const J params = {{"a", -5},       {"b", 2147483648LL}, {"c", 1.5},   {"d", "7"},
                    {"e", nullptr},  {"f", 9223372036854775808ULL}, {"g", -2147483648LL}};
  EXPECT_EQ(*daily::optional_integer(params, "a", 0), -5);
  EXPECT_EQ(*daily::optional_integer(params, "missing", 42), 42);
  // Null parameters as a whole act like a missing key and give the fallback. A key that is present
  // with a null value, `e` below, is an error.
  EXPECT_EQ(*daily::optional_integer(nullptr, "a", 42), 42);
  EXPECT_EQ(*daily::optional_integer(params, "g", 0), -2147483648);
  EXPECT_EQ(daily::optional_integer(params, "b", 0).error().message, "`b` is 2147483648, out of the 32-bit range");
  for (const char* name : {"c", "d", "e", "f"}) {
    EXPECT_EQ(daily::optional_integer(params, name, 0).error(),
              CommandError::make("invalid_params", fmt::format("`{}` must be an integer", name)));
  }
  // Only an `.md` ending is cut, in either case; "notes.txt" keeps its extension. A file named
  // just ".md" gives an empty stem.
  EXPECT_EQ(daily::file_stem("Daily/2024-01-02.md"), "2024-01-02");
  EXPECT_EQ(daily::file_stem("a/B.MD"), "B");
  EXPECT_EQ(daily::file_stem("x/.md"), "");
  EXPECT_EQ(daily::file_stem("notes.txt"), "notes.txt");
}

class Daily : public VaultTest {};

TEST_F(Daily, OpenCreatesOnceFromTheTemplate) {
  write("Templates/Day.md", "# {{title}} {{date:dddd}}\n");
  engine::prefs::config::SessionConfig config;
  config.daily_template = "Templates/Day.md";
  open(config);
  EXPECT_EQ(ok("daily.open", {{"date", "2024-02-29"}}), (J{{"path", "Daily/2024-02-29.md"}, {"created", true}}));
  EXPECT_EQ(read("Daily/2024-02-29.md"), "# 2024-02-29 Thursday\n");
  EXPECT_NE(session->index.note("Daily/2024-02-29.md"), nullptr);
  // Changes the file behind the session's back, so that the next open would show it if the
  // template were written again.
  write("Daily/2024-02-29.md", "mine\n");
  EXPECT_EQ(ok("daily.open", {{"date", "2024-02-29"}}), (J{{"path", "Daily/2024-02-29.md"}, {"created", false}}));
  EXPECT_EQ(read("Daily/2024-02-29.md"), "mine\n");
  // A folder at the note's path is not the note.
  fs::create_directories(root / "Daily/2024-03-01.md");
  EXPECT_EQ(fails("daily.open", {{"date", "2024-03-01"}}).code, "exists");
  // An entry that cannot be looked at is not taken for a missing note.
  fs::create_symlink("2024-03-02.md", root / "Daily/2024-03-02.md");
  // The link points to its own name, so following it never reaches a file. The command must fail
  // and leave the link in place.
  EXPECT_EQ(fails("daily.open", {{"date", "2024-03-02"}}).code, "invalid_path");
  EXPECT_TRUE(fs::is_symlink(root / "Daily/2024-03-02.md"));

  EXPECT_EQ(fails("daily.open", {{"date", "2023-02-29"}}).message, "invalid date: 2023-02-29");
  // Without a date the offset is needed to work out today, and 1441 minutes is one more than a day
  // has.
  EXPECT_EQ(fails("daily.open", {{"utc_offset_minutes", 1441}}),
            CommandError::make("config", "invalid configuration: invalid UTC offset: 1441 minutes"));
  // With a date given, the same offset does not make the command fail.
  EXPECT_TRUE(run("daily.open", {{"date", "2024-01-05"}, {"utc_offset_minutes", 1441}}).has_value());
  const J today = ok("daily.open", nullptr);
  // The path depends on the clock, so only its folder is checked.
  EXPECT_TRUE(today["path"].get<std::string>().starts_with("Daily/"));

  // A template that cannot be read must stop the command before the note is created, or an empty
  // note would be left and later opens would take it as existing.
  session->config.daily_template = "Templates/Gone.md";
  EXPECT_EQ(fails("daily.open", {{"date", "2024-01-06"}}).message, "`Templates/Gone.md` does not exist");
  EXPECT_FALSE(exists("Daily/2024-01-06.md"));
}

TEST_F(Daily, FolderAndFormatShapeThePath) {
  engine::prefs::config::SessionConfig config;
  // An empty folder puts the note at the vault's root, with no leading slash.
  config.daily_folder = "";
  open(config);
  EXPECT_EQ(ok("daily.open", {{"date", "2024-05-06"}})["path"], "2024-05-06.md");
  session->config.daily_folder = "Journal";
  // Slashes in the format become folders, which are created as needed.
  session->config.daily_format = "YYYY/MM/DD";
  EXPECT_EQ(ok("daily.open", {{"date", "2024-05-06"}})["path"], "Journal/2024/05/06.md");
  EXPECT_TRUE(exists("Journal/2024/05/06.md"));
  session->config.daily_folder = "../out";
  EXPECT_EQ(fails("daily.open", {{"date", "2024-05-06"}}).code, "invalid_path");
}

TEST_F(Daily, TemplatesListCreateAndInsert) {
  write("Templates/Meeting.md", "## {{title}}\n");
  write("Templates/sub/Deep.md", "deep");
  // Begins with the same letters as the templates folder but lies outside it, so matching on a
  // bare "Templates" prefix would list it wrongly.
  write("Templates2/Other.md", "no");
  write("Templates/pic.png", "x");
  write("n.md", "start\n");
  engine::prefs::config::SessionConfig config;
  config.templates_folder = "Templates/";
  open(config);
  EXPECT_EQ(ok("template.list", nullptr),
            (J{{"count", 2}, {"templates", {"Templates/Meeting.md", "Templates/sub/Deep.md"}}}));

  // The title comes from the new note's path, not from the template's: "Notes/Standup.md" gives
  // "Standup".
  EXPECT_EQ(ok("template.create_note", {{"template", "Templates/Meeting.md"}, {"path", "Notes/Standup.md"}}),
            (J{{"path", "Notes/Standup.md"}, {"created", true}}));
  EXPECT_EQ(read("Notes/Standup.md"), "## Standup\n");
  EXPECT_EQ(fails("template.create_note", {{"template", "Templates/Meeting.md"}, {"path", "n.md"}}).code, "exists");
  EXPECT_EQ(read("n.md"), "start\n");
  EXPECT_EQ(fails("template.create_note", {{"template", "Templates/pic.png"}, {"path", "x.md"}}).code, "invalid_path");

  EXPECT_EQ(fails("template.insert", {{"path", "n.md"}, {"template", "Templates/Meeting.md"}}).message,
            "no open buffer for `n.md`");
  ASSERT_TRUE(session->open_buffer("n.md").has_value());
  // With no offset the text goes at the end. The template expands to "## n" and a newline, which
  // is the 5 reported as inserted.
  EXPECT_EQ(ok("template.insert", {{"path", "n.md"}, {"template", "Templates/Meeting.md"}}),
            (J{{"path", "n.md"}, {"inserted", 5}, {"dirty", true}}));
  EXPECT_EQ(session->buffer("n.md")->text, "start\n## n\n");
  ok("template.insert", {{"path", "n.md"}, {"template", "Templates/sub/Deep.md"}, {"offset", 0}});
  EXPECT_EQ(session->buffer("n.md")->text, "deepstart\n## n\n");
  // Inserting changes only the buffer; the file keeps its old text.
  EXPECT_EQ(read("n.md"), "start\n");
  EXPECT_EQ(fails("template.insert", {{"path", "n.md"}, {"template", "Templates/Meeting.md"}, {"offset", -1}}).message,
            "`offset` is -1, it must be from 0 up");
  // The buffer holds 15 bytes by now, so 999 lies past its end.
  EXPECT_EQ(fails("template.insert", {{"path", "n.md"}, {"template", "Templates/Meeting.md"}, {"offset", 999}}).code,
            "invalid_path");
  // The offset from UTC is checked even though this template prints no date.
  EXPECT_EQ(fails("template.insert",
                  {{"path", "n.md"}, {"template", "Templates/Meeting.md"}, {"utc_offset_minutes", -1441}}).code,
            "config");
  // None of the three refused inserts may have touched the buffer.
  EXPECT_EQ(session->buffer("n.md")->text, "deepstart\n## n\n");
}

TEST_F(Daily, CalendarMonthGridAndDaysWithNotes) {
  write("Daily/2026-03-05.md", "");
  write("Archive/2026-03-05.md", "");
  write("Daily/2026-03-31.md", "");
  write("Daily/2026-04-01.md", "");
  write("Daily/notes.md", "");
  open_read_only();
  const J month = ok("calendar.month", {{"year", 2026}, {"month", 3}});
  EXPECT_EQ(month["year"], 2026);
  EXPECT_EQ(month["month"], 3);
  EXPECT_EQ(month["week_start"], "sunday");
  // Notes are found by file name in whatever folder, and a day appears once for each note: 5
  // stands for both the Daily and the Archive file. "notes.md" is no date, and 1 April belongs to
  // another month.
  EXPECT_EQ(month["days_with_notes"], J::array({5, 5, 31}));
  ASSERT_EQ(month["weeks"].size(), 6u);
  // 1 March 2026 is a Sunday: day 1 opens the grid and day 31 is the third
  // cell of the fifth week.
  EXPECT_EQ(month["weeks"][0][0], 1);
  EXPECT_EQ(month["weeks"][4][2], 31);
  EXPECT_EQ(month["weeks"][4][3], nullptr);
  // March fills five weeks here, and the grid is still padded to six with nulls.
  EXPECT_EQ(month["weeks"][5], J::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));

  EXPECT_EQ(fails("calendar.month", {{"year", 2026}, {"month", 13}}).message, "`month` must be between 1 and 12");
  // A year out of range is reported under another code than a missing or mistyped month.
  EXPECT_EQ(fails("calendar.month", {{"year", 10000}, {"month", 1}}).code, "config");
  EXPECT_EQ(run("calendar.month", {{"year", 2026}}).error().code(), "invalid_params");
  EXPECT_EQ(run("calendar.month", {{"year", 2026}, {"month", "3"}}).error().code(), "invalid_params");
  // The session was opened read-only, so a command that may create a note is refused, while
  // listing templates still works.
  EXPECT_EQ(run("daily.open", nullptr).error().code(), "disabled");
  EXPECT_TRUE(run("template.list", nullptr).has_value());
}

}  // namespace
