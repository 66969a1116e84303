/*
 * Checks colour text, the loader's notes and errors, and the built-in themes. The loader tests are
 * tables of small sources with the exact result each should give, wrapped by a helper that
 * supplies the required keys. The built-in test sends each embedded source through the same loader
 * and then fetches the finished theme by id, so a mistake in the embedded text shows up here.
 */
#include <gtest/gtest.h>

#include "themes/builtin.hpp"
#include "themes/load.hpp"

namespace {

using themes::color::Rgba;
using themes::load::Diagnostic;

// Puts the three required keys in front of `body`. No header precedes it, so a body such as `extra
// = 1` still lands in the root table.
std::string with(const std::string& body) { return "id = \"t\"\nname = \"T\"\nvariant = \"dark\"\n" + body; }

// A failed load is recorded with its source and gives an empty list, so the caller can compare
// without touching a missing value.
std::vector<Diagnostic> notes_of(const std::string& source) {
  auto loaded = themes::load::parse(source);
  EXPECT_TRUE(loaded) << source;
  return loaded ? loaded->notes : std::vector<Diagnostic>{};
}

TEST(Color, ReadAndWrite) {
  EXPECT_EQ(Rgba::parse("#1e1e2e").value(), (Rgba{30, 30, 46, 255}));
  // Upper-case digits are read too; the last pair `55` is 5 * 16 + 5 = 85.
  EXPECT_EQ(Rgba::parse("#F9E2AF55").value(), (Rgba{249, 226, 175, 85}));
  EXPECT_EQ(Rgba::parse("#F9E2AF55")->text(), "#f9e2af55");
  // An alpha of `FF` equals the default, so it is not written back.
  EXPECT_EQ(Rgba::parse("#FFFFFFFF")->text(), "#ffffff");
  EXPECT_EQ(Rgba::parse("#00000080")->a, 128);
  // All but `#1e1e2g` have a wrong length, including the one with a trailing space; that one has
  // the right length and fails on its last digit.
  for (auto bad : {"#fff", "1e1e2e", "#1e1e2e ", "#1e1e2e0", "#1e1e2g", "", "#"}) {
    EXPECT_FALSE(Rgba::parse(bad)) << bad;
  }
}

// Whole vectors are compared, so the number, order, wording and flag of the notes all matter. The
// cases with two notes pin the order of the readers or the sorting of unknown keys.
TEST(Load, NotesForWrongValues) {
  struct Case {
    std::string body;
    std::vector<Diagnostic> notes;
  } cases[] = {
      {"[colors]\nbackground = \"#fff\"\n", {{"colors.background", "not a #rrggbb colour: `#fff`", false}}},
      {"[colors]\nbackground = \"1e1e2e\"\naccent = \"#1e1e2e \"\n",
       {{"colors.background", "not a #rrggbb colour: `1e1e2e`", false},
        {"colors.accent", "not a #rrggbb colour: `#1e1e2e `", false}}},
      {"[colors]\ntext = 12\n", {{"colors.text", "expected a colour string, found an integer", false}}},
      {"colors = \"x\"\n", {{"colors", "expected a table, found a string", false}}},
      {"[callouts]\nNote = \"#ffffff\"\nsummary = \"#ffffff\"\n",
       {{"callouts.Note", "unknown key", true}, {"callouts.summary", "unknown key", true}}},
      {"[radii]\nsmall = 3000000000\nmedium = -1\n",
       {{"radii.small", "radius is out of range", false},
        {"radii.medium", "expected a radius in `0..=100000` px, got `-1`", false}}},
      {"[radii]\nsmall = 100000.5\nmedium = nan\n",
       {{"radii.small", "expected a radius in `0..=100000` px, got `100000.5`", false},
        {"radii.medium", "expected a radius in `0..=100000` px, got `NaN`", false}}},
      {"[radii]\nsmall = 150000\nmedium = \"8\"\n",
       {{"radii.small", "expected a radius in `0..=100000` px, got `150000`", false},
        {"radii.medium", "expected a number, found a string", false}}},
      {"[fonts]\nui = 1\n", {{"fonts.ui", "expected a string, found an integer", false}}},
      {"extra = 1\n[colors]\naccent2 = \"#ffffff\"\n",
       {{"extra", "unknown key", true}, {"colors.accent2", "unknown key", true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(notes_of(with(c.body)), c.notes) << c.body;

  // Values at the edge that must pass without a note: an integer radius stored as a double, a
  // radius of exactly the maximum, and an empty font name.
  auto ok = themes::load::parse(with("[radii]\nsmall = 12\nmedium = 100000\n[fonts]\nui = \"\"\n[callouts]\ntip = \"#010203\"\n"));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->notes.empty());
  EXPECT_EQ(ok->raw.small, 12.0);
  EXPECT_EQ(ok->raw.medium, 100000.0);
  EXPECT_EQ(ok->raw.fonts.ui, "");
  EXPECT_EQ(ok->raw.callouts.size(), 1u);
  // A section of the wrong type must leave every colour slot empty, not fail the load.
  auto section_wrong = themes::load::parse(with("colors = \"x\"\n"));
  for (const auto& c : section_wrong->raw.colors) EXPECT_FALSE(c);
}

// One source for each error kind it lists. The oversized one is padded with spaces, which TOML
// allows, so only its length can cause the refusal.
TEST(Load, Failures) {
  using K = themes::load::LoadError::Kind;
  struct Case {
    std::string source;
    K kind;
  } cases[] = {
      {"id = \"t\"\nname = \"T\"\nvariant = \"Dark\"\n", K::BadVariant},
      {"name = \"T\"\nvariant = \"dark\"\n", K::MissingKey},
      {"id = \"t\"\nname = 5\nvariant = \"dark\"\n", K::WrongType},
      {"id = \"t\"\nid = \"u\"\nname = \"T\"\nvariant = \"dark\"\n", K::NotToml},
      {with("# pad\n") + std::string(262145, ' '), K::TooLarge},
  };
  for (const auto& c : cases) {
    auto r = themes::load::parse(c.source);
    // Stops the test when a load succeeds, because `error()` may not be read then. The printed
    // source is cut to 80 characters to keep the oversized one out of the output.
    ASSERT_FALSE(r) << c.source.substr(0, 80);
    EXPECT_EQ(r.error().kind, c.kind) << c.source.substr(0, 80);
  }
  // Fills a valid source with blank lines to exactly 262144 bytes, to show that the limit itself
  // is allowed.
  std::string exact = with("");
  exact += std::string(262144 - exact.size(), '\n');
  EXPECT_TRUE(themes::load::parse(exact));
}

// An empty notes list shows that no embedded key is unknown or badly typed. Missing keys add no
// note, so the callouts are counted separately.
TEST(Builtin, EveryThemeIsCompleteAndClean) {
  ASSERT_EQ(themes::builtin::sources().size(), 8u);
  for (const auto& s : themes::builtin::sources()) {
    auto loaded = themes::load::parse(s.text);
    ASSERT_TRUE(loaded) << s.id;
    EXPECT_TRUE(loaded->notes.empty()) << s.id;
    EXPECT_EQ(loaded->raw.id, s.id);
    EXPECT_EQ(loaded->raw.callouts.size(), 13u) << s.id << ": no callout falls back to the accent";
    auto theme = themes::builtin::builtin(s.id);
    ASSERT_TRUE(theme) << s.id;
    EXPECT_EQ(theme->radii, (std::array<double, 2>{8.0, 12.0}));
    EXPECT_EQ(theme->fonts, (std::array<std::string, 3>{"Inter", "Inter", "JetBrains Mono"}));
  }
  auto dark = themes::builtin::builtin("dark");
  EXPECT_EQ(dark->name, "Dark");
  // The alpha pair `33` must survive the way from the text to the finished theme: 3 * 16 + 3 = 51.
  EXPECT_EQ(dark->color("highlight"), (Rgba{249, 226, 175, 51}));
  // The two escaped bytes are the UTF-8 form of the accented e, which the embedded text must keep.
  EXPECT_EQ(themes::builtin::builtin("catppuccin-frappe")->name, "Catppuccin Frapp\xc3\xa9");
  EXPECT_EQ(themes::builtin::builtin("light")->color("highlight").a, 255);
  // Ids match exactly: another case, a space on either side or an empty id finds nothing.
  for (auto id : {"Dark", " dark", "dark ", ""}) EXPECT_FALSE(themes::builtin::builtin(id)) << id;
}

}  // namespace
