// The declarations of the file, folder, attachment, bookmark, property,
// search, switcher, indexing, daily-note and template commands: what a read-only
// session reports for each (enabled flag, menu path, parameter kinds and
// required flags), which is what parameter validation runs on.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "folders_fixture.hpp"

namespace {

using vt_test::VaultTest;

// Renders one command as a line that can be compared as text, with `!` after the kind of a
// required parameter. Removing a property gives "writable [File>Properties] Remove property
// path:string! key:string!".
std::string signature(const engine::info::CommandInfo& info) {
  // The word comes from the enabled flag, so it is right only for a list taken from a read-only
  // session. On a writable session the commands that write would be enabled too and would read
  // "always".
  std::string out = fmt::format("{} [{}] {}", info.enabled ? "always" : "writable", fmt::join(info.menu_path, ">"),
                                info.label);
  for (const auto& p : info.params) {
    out += fmt::format(" {}:{}{}", p.name, engine::params::kind_json_word(p.kind), p.required ? "!" : "");
  }
  return out;
}

class Catalogue : public VaultTest {};

// Compares declarations only and runs no command. A change to a label, a menu path, a parameter
// name, its kind, its required mark or the order of the parameters shows up as a different line.
TEST_F(Catalogue, FileAndFindCommandsAsAReadOnlySessionListsThem) {
  open_read_only();
  // Keyed by command id, so the rows may stand in any order; the order of the parameters within a
  // row does matter.
  const std::map<std::string, std::string> want = {
      {"attachment.save",
       "writable [] Save attachment ext:string! data_base64:string! name:string utc_offset_minutes:integer"},
      {"attachment.save_path", "writable [] Save attachment from path source_path:string! name:string"},
      {"folder.create", "writable [] New folder path:string!"},
      {"folder.rename", "writable [] Rename folder from:string! to:string! update_links:bool"},
      {"folder.delete", "writable [] Delete folder path:string!"},
      {"note.duplicate", "writable [] Duplicate note path:string!"},
      {"bookmarks.add", "writable [] Add bookmark path:string! heading:string title:string"},
      {"bookmarks.remove", "writable [] Remove bookmark path:string! heading:string"},
      {"bookmarks.list", "always [] List bookmarks"},
      {"note.properties", "always [File>Properties] Properties path:string!"},
      {"note.property_set",
       "writable [File>Properties] Set property path:string! key:string! type:string value:any!"},
      {"note.property_remove", "writable [File>Properties] Remove property path:string! key:string!"},
      {"note.property_rename", "writable [File>Properties] Rename property path:string! from:string! to:string!"},
      {"search", "always [Edit>Search] Search query:string! limit:integer match_case:bool"},
      {"switcher.search", "always [] Quick switcher query:string! limit:integer"},
      {"note.random", "always [File>Open random note] Open random note folder:string"},
      {"note.unique", "writable [File>New unique note] New unique note"},
      {"index.pause", "always [] Pause indexing"},
      {"index.resume", "always [] Resume indexing"},
      {"daily.open", "writable [File>Daily note] Open daily note date:string utc_offset_minutes:integer"},
      {"calendar.month", "always [View>Calendar] Calendar month year:integer! month:integer!"},
      {"template.list", "always [] List templates"},
      {"template.create_note",
       "writable [] New note from template template:string! path:string! utc_offset_minutes:integer"},
      {"template.insert",
       "writable [] Insert template path:string! template:string! offset:integer utc_offset_minutes:integer"},
  };
  std::map<std::string, std::string> got;
  for (const auto& info : registry.list(*session)) {
    // Commands outside the table are skipped, so adding one elsewhere does not disturb this test.
    // A listed command that is no longer registered is still caught, because its key is then
    // absent from `got`.
    if (want.contains(info.id)) {
      got[info.id] = signature(info);
      // The signature does not include shortcuts, so their absence is checked here, with the id in
      // the message to tell which command failed.
      EXPECT_FALSE(info.shortcut.has_value()) << info.id;
    }
  }
  EXPECT_EQ(got, want);
}

}  // namespace
