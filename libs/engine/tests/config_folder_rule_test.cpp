/*
 * Runs check_folder_path over a table of folder paths and compares each result with a pass or an
 * exact error message. The rows also fix the order of the checks: an absolute path is reported
 * first, then a `..` segment, then a reserved folder name. A second test feeds in letters outside
 * ASCII, which must neither complete a reserved name nor count as a drive letter.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/prefs/folder_rule.hpp"

namespace {

using engine::prefs::config::check_folder_path;

struct Case {
  const char* path;
  const char* message;  // nullptr: passes
};

TEST(FolderRule, TableOfPaths) {
  // A letter and a colon are absolute only when the path ends there or a slash of either kind
  // follows, so `C:` and `c:/notes` fail while `C:x`, `CC:` and `1:` pass.
  const Case cases[] = {
      {"", nullptr},
      {"Daily", nullptr},
      {"Daily/", nullptr},
      {"a//b", nullptr},
      {"a/./b", nullptr},
      {"...", nullptr},
      {"a/.../b", nullptr},
      {" ", nullptr},
      {"C:x", nullptr},
      {"CC:", nullptr},
      {"1:", nullptr},
      {".vellumtidex", nullptr},
      {".obsidian-backup/x", nullptr},
      {"notes/.vellumtide.d", nullptr},
      {"/Daily", "`/Daily` is absolute"},
      {"\\Daily", "`\\Daily` is absolute"},
      {"/", "`/` is absolute"},
      {"C:", "`C:` is absolute"},
      {"c:/notes", "`c:/notes` is absolute"},
      {"C:\\notes", "`C:\\notes` is absolute"},
      {"z:\\", "`z:\\` is absolute"},
      {"..", "`..` may not contain `..`"},
      {"a/../b", "`a/../b` may not contain `..`"},
      {"a\\..\\b", "`a\\..\\b` may not contain `..`"},
      {"a/..", "`a/..` may not contain `..`"},
      {".vellumtide", "`.vellumtide` uses a reserved folder"},
      {".obsidian", "`.obsidian` uses a reserved folder"},
      {".Obsidian/plugins", "`.Obsidian/plugins` uses a reserved folder"},
      {"deep/down/.VELLUMTIDE", "`deep/down/.VELLUMTIDE` uses a reserved folder"},
      {"a\\.vellumTide\\b", "`a\\.vellumTide\\b` uses a reserved folder"},
      {"x/.obsidian/", "`x/.obsidian/` uses a reserved folder"},
      // `..` is looked for in every segment before any reserved name.
      {".obsidian/../x", "`.obsidian/../x` may not contain `..`"},
      // Absolute wins over everything else.
      {"/.obsidian/..", "`/.obsidian/..` is absolute"},
  };
  for (const auto& c : cases) {
    auto r = check_folder_path(c.path);
    if (c.message == nullptr) {
      // GoogleTest evaluates the streamed text only when the expectation fails, so error() is not
      // called on a result that holds a value.
      EXPECT_TRUE(r.has_value()) << c.path << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.path;
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

// The literal is split after `\xB0` because a hex escape takes in every hex digit that follows,
// and the `d` of `dian` is one.
TEST(FolderRule, NonAsciiLettersAreNotFoldedIntoReservedNames) {
  // U+0130 lower-cases to "i̇" under full mapping; only ASCII folding applies.
  EXPECT_TRUE(check_folder_path(".obs\xC4\xB0" "dian").has_value());
  EXPECT_TRUE(check_folder_path("\xC3\x84:").has_value());  // a non-ASCII letter and a colon
}

}  // namespace
