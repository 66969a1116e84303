/*
 * Checks the document helpers against small TOML texts: how the schema version is read and
 * stamped, and how sections are read one by one so that a bad one costs its own defaults and no
 * more. `parsed` turns the text into a document, and the codec from the shared test settings
 * supplies the section types.
 */
#include <gtest/gtest.h>

#include "settings/document.hpp"
#include "test_settings.hpp"

namespace {

namespace doc = quarn_settings::document;
using settings_test::TestSettings;

// A parse error is recorded as a test failure and an empty document is returned, so the calling
// test goes on without dereferencing a missing value.
tomldoc::Document parsed(std::string_view text) {
  auto d = tomldoc::parse(text);
  EXPECT_TRUE(d) << d.error().to_string();
  return d ? std::move(*d) : tomldoc::Document();
}

// The limits are covered on both sides: 4294967295 is the largest version accepted, one more or -1
// gives none, and so does a string, a float or a table.
TEST(SettingsDocument, SchemaVersion) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> version;
  } cases[] = {
      {"schema_version = 0", 0u},
      {"schema_version = 1", 1u},
      {"schema_version = 4294967295", 4294967295u},
      {"schema_version = 4294967296", std::nullopt},
      {"schema_version = -1", std::nullopt},
      {"schema_version = \"1\"", std::nullopt},
      {"schema_version = 1.0", std::nullopt},
      {"[schema_version]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(doc::schema_version(parsed(c.text)), c.version) << c.text;
}

TEST(SettingsDocument, SetSchemaVersionGoesBeforeSectionsAndReplacesTheValue) {
  EXPECT_EQ(doc::render(doc::new_document(1)), "schema_version = 1\n");

  auto d = parsed("# my settings\n[editor]\nvim = true\n");
  doc::set_schema_version(d, 1);
  EXPECT_EQ(doc::render(d), "schema_version = 1\n# my settings\n[editor]\nvim = true\n");
  ASSERT_TRUE(tomldoc::parse(doc::render(d)));

  // With the key already present, its value changes in place and the old trailing comment goes
  // with the old value.
  auto e = parsed("a = 1\nschema_version = 0 # old\n[x]\n");
  doc::set_schema_version(e, 1);
  EXPECT_EQ(doc::render(e), "a = 1\nschema_version = 1\n[x]\n");
}

TEST(SettingsDocument, BadSectionFallsBackToItsDefaultsAlone) {
  auto d = parsed(
      "schema_version = \"whatever\"\n"
      "[editor]\nfont_size = \"big\"\nvim = true\n"
      "[git]\nminutes = 15\n"
      "[unknown]\nx = 1\n");
  auto [settings, errors] = doc::deserialize_sections(d, settings_test::codec());
  EXPECT_EQ(settings.editor, settings_test::Editor{});
  EXPECT_EQ(settings.git.minutes, 15);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].section, "editor");
  EXPECT_EQ(errors[0].message, "invalid type: string \"big\", expected u8\nin `editor.font_size`\n");
}

TEST(SettingsDocument, EverySectionBadGivesDefaultsAndOneErrorEach) {
  auto d = parsed("editor = 3\ngit = { minutes = 1.5 }\nrecent = [1]\n");
  auto [settings, errors] = doc::deserialize_sections(d, settings_test::codec());
  EXPECT_EQ(settings, TestSettings{});
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].message, "invalid type: integer `3`, expected struct Editor\nin `editor`\n");
  EXPECT_EQ(errors[1].section, "git");
  EXPECT_EQ(errors[2].section, "recent");
}

// When the codec cannot write its settings, the valid `minutes = 4` is dropped as well and no
// section is blamed.
TEST(SettingsDocument, WriterFailureGivesDefaults) {
  auto codec = settings_test::codec();
  codec.write = [](const TestSettings&) -> std::expected<tomldoc::Document, std::string> {
    return std::unexpected(std::string("unsupported unit type"));
  };
  auto [settings, errors] = doc::deserialize_sections(parsed("git = { minutes = 4 }"), codec);
  EXPECT_EQ(settings, TestSettings{});
  EXPECT_TRUE(errors.empty());
}

}  // namespace
