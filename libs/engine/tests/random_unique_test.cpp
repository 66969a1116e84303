/*
 * Pins down the random step, the UTC offset parser and the note commands `note.random` and
 * `note.unique`. The C++ functions take their seed or time as an argument, so exact picks and
 * names can be asserted. The commands take neither, so their results are checked by shape, or
 * where just one answer is possible.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/calendar/clock.hpp"
#include "vault/find/random_unique.hpp"
#include "folders_fixture.hpp"

namespace {

using vt_test::VaultTest;
using J = json::Value;
namespace ru = engine::vault::find::random_unique;
namespace fs = std::filesystem;

TEST(Xorshift, OneStepWithShifts13And7And17) {
  // From 1: `1 ^ (1 << 13)` is 8193, `8193 ^ (8193 >> 7)` is 8257, and `8257 ^ (8257 << 17)` is
  // 1082269761.
  EXPECT_EQ(ru::xorshift(1), 1082269761u);
  std::uint64_t x = 0x0123456789abcdefULL;
  std::uint64_t y = x ^ (x << 13);
  y ^= y >> 7;
  y ^= y << 17;
  EXPECT_EQ(ru::xorshift(x), y);
}

TEST(LocalOffset, OnlyASignedFourDigitOffsetIsTaken) {
  using engine::calendar::clock::parse_utc_offset;
  EXPECT_EQ(parse_utc_offset("+0100\n"), 60);
  // The sign covers hours and minutes: -(9 * 60 + 30).
  EXPECT_EQ(parse_utc_offset("-0930"), -570);
  EXPECT_EQ(parse_utc_offset("+1400"), 840);
  EXPECT_EQ(parse_utc_offset("+0000"), 0);
  // Out of range (15 hours, 60 minutes), no sign, or not exactly four digits; only the trailing
  // newline above is tolerated.
  for (const char* bad : {"+1500", "+0160", "0100", "+100", "+01:00", "", "UTC", "+01000"}) {
    EXPECT_EQ(parse_utc_offset(bad), std::nullopt) << bad;
  }
}

class RandomNote : public VaultTest {};

TEST_F(RandomNote, PicksOnlyUnderTheFolder) {
  write("Projects/a.md", "a");
  write("Projects/sub/b.md", "b");
  write("Projects2/c.md", "c");
  write("Projects.md", "p");
  write("Projects/img.png", "x");
  open_read_only();
  std::set<std::string> seen;
  for (std::uint64_t seed = 1; seed < 200; ++seed) seen.insert(*ru::random_note(*session, "Projects", seed));
  // `Projects2/` and `Projects.md` share the prefix but are not inside the folder, and the picture
  // is no note.
  EXPECT_EQ(seen, (std::set<std::string>{"Projects/a.md", "Projects/sub/b.md"}));
  // The same clock reading and the same notes give the same pick.
  EXPECT_EQ(*ru::random_note(*session, "Projects", 12345), *ru::random_note(*session, "Projects", 12345));
  EXPECT_EQ(*ru::random_note(*session, " Projects ", 7), *ru::random_note(*session, "Projects", 7));

  // Spaces are trimmed but a trailing slash is not, so this finds nothing.
  const auto e = fails("note.random", {{"folder", "Projects/"}});
  EXPECT_EQ(e, engine::error::CommandError::make("not_found", "no note is under `Projects/`"));
  EXPECT_EQ(ok("note.random", {{"folder", "Projects2"}}), (J{{"path", "Projects2/c.md"}}));
  const std::string any = ok("note.random", {{"folder", "   "}})["path"];
  EXPECT_TRUE(any.ends_with(".md"));
  EXPECT_TRUE(ok("note.random", nullptr)["path"].is_string());
}

TEST_F(RandomNote, EmptyVault) {
  write("img.png", "x");
  open();
  EXPECT_EQ(fails("note.random", J::object()), engine::error::CommandError::make("not_found", "the vault holds no note"));
}

class UniqueNote : public VaultTest {};

TEST_F(UniqueNote, StampNamesNeverOverwrite) {
  // The 59 seconds do not reach the stamp.
  const auto at = *templates::date::DateTime::make(*templates::date::Date::make(2025, 3, 7), 14, 5, 59);
  EXPECT_EQ(ru::stamp(at), "202503071405");
  open();
  EXPECT_EQ(*ru::unique_note_at(*session, at), "202503071405.md");
  EXPECT_EQ(read("202503071405.md"), "");
  EXPECT_NE(session->index.note("202503071405.md"), nullptr);
  EXPECT_EQ(*ru::unique_note_at(*session, at), "202503071405-1.md");
  // A folder of that name counts as taken too.
  fs::create_directories(root / "202503071405-2.md");
  // The folder was made directly on disk, without a call to the session, and still blocks suffix
  // 2.
  EXPECT_EQ(*ru::unique_note_at(*session, at), "202503071405-3.md");
  for (int n = 4; n <= 1000; ++n) write(fmt::format("202503071405-{}.md", n), "");
  const auto e = ru::unique_note_at(*session, at);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().code(), "exists");
  EXPECT_EQ(e.error().message(), "202503071405 and every suffix up to -1000 are taken already exists");
}

TEST_F(UniqueNote, CommandCreatesATwelveDigitNoteAndIsDisabledReadOnly) {
  open();
  const std::string path = ok("note.unique", nullptr)["path"];
  // Twelve digits plus `.md`.
  ASSERT_EQ(path.size(), 15u);
  EXPECT_TRUE(path.ends_with(".md"));
  EXPECT_EQ(path.find_first_not_of("0123456789"), 12u);
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(run("note.unique", {{"x", 1}}).error().code(), "invalid_params");
  open_read_only();
  EXPECT_EQ(run("note.unique", nullptr).error().code(), "disabled");
  EXPECT_TRUE(run("note.random", nullptr).has_value());
}

}  // namespace
