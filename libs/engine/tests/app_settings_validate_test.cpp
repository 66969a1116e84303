/*
 * Exercises the two kinds of checking on settings. `validate` repairs a record in place and
 * returns one note per repaired area, so the tests compare both the notes and the changed record.
 * `validate_connections` changes nothing the tests rely on and instead returns the first problem
 * as an error. The cases sit at the limits, one value inside and one outside, and the note texts
 * are compared in full or by prefix.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "engine/prefs/app_settings.hpp"

namespace {

using engine::prefs::app_settings::AppSettings;
using engine::prefs::app_settings::GrammarInfo;
using engine::prefs::app_settings::is_grammar_id;

// Builds an entry that passes validation as long as `id` does, since the file name has to be the
// id followed by `.sublime-syntax`. `id` is used twice and so is not moved.
GrammarInfo grammar(std::string id, std::string name = "") {
  return GrammarInfo{id, id + ".sublime-syntax", std::move(name), 0, "", 0};
}

// Breaks six areas at once, then checks that a second run has nothing left to do. A repair whose
// result would itself be repaired again fails here.
TEST(AppSettingsValidate, DefaultsNeedNoRepairAndRepairsSettle) {
  AppSettings s;
  EXPECT_TRUE(s.validate().empty());

  s.editor.font_size = 200;
  s.ui = 5;
  s.git.auto_commit_minutes = 1000;
  s.hotkeys = {{"Bad", "x"}};
  s.recent_vaults = {"a", "a"};
  s.grammars = {grammar("x"), grammar("x")};
  auto notes = s.validate();
  // The order of the notes is fixed and differs from the order of the assignments above: git is
  // set third but reported last.
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "editor.font_size: 200 is outside 10..=32 and is clamped to 32",
                       "ui: the opaque ui state is now an empty object (it was not an object)",
                       "recent_vaults: kept 1 of 2 paths; empty entries, duplicates and paths past the newest 20 were "
                       "dropped",
                       "hotkeys: dropped 1 of 1 shortcuts (1 keys that are not valid command ids)",
                       "grammars: dropped 1 invalid entries",
                       "git.auto_commit_minutes: clamped to 0..=240",
                   }));
  // Validates a copy so that `s` still holds the result of the first run for the comparison.
  AppSettings again = s;
  EXPECT_TRUE(again.validate().empty());
  EXPECT_EQ(again, s);
}

TEST(AppSettingsValidate, ClampsFontSizeAndInterval) {
  struct Case {
    std::uint8_t font;
    std::int64_t minutes;
    std::uint8_t font_after;
    std::int64_t minutes_after;
    std::size_t notes;
  };
  // The limits themselves, 10 and 32 for the font and 0 and 240 for the minutes, pass without a
  // note. In the third case 8 rises to 10 and -5 to 0, one note for each field, hence 2.
  const Case cases[] = {{10, 0, 10, 0, 0}, {32, 240, 32, 240, 0}, {8, -5, 10, 0, 2}, {0, 241, 10, 240, 2}};
  for (const auto& c : cases) {
    AppSettings s;
    s.editor.font_size = c.font;
    s.git.auto_commit_minutes = c.minutes;
    EXPECT_EQ(s.validate().size(), c.notes);
    EXPECT_EQ(s.editor.font_size, c.font_after);
    EXPECT_EQ(s.git.auto_commit_minutes, c.minutes_after);
  }
  AppSettings s;
  s.editor.font_size = 8;
  // The note names the value before the clamp and the limit it was moved to.
  EXPECT_EQ(s.validate(), std::vector<std::string>{"editor.font_size: 8 is outside 10..=32 and is clamped to 10"});
}

TEST(AppSettingsValidate, UiSizeCapCountsCompactBytes) {
  AppSettings s;
  // {"k":"..."} is 8 bytes around the text.
  s.ui = json::Value{{"k", std::string(262144 - 8, 'a')}};
  // 262136 letters and 8 bytes of frame give exactly 262144, which is still allowed.
  EXPECT_TRUE(s.validate().empty());
  // One letter more makes 262145 bytes. The state is then dropped whole, not shortened, and
  // becomes an empty object.
  s.ui = json::Value{{"k", std::string(262144 - 7, 'a')}};
  EXPECT_EQ(s.validate(),
            std::vector<std::string>{"ui: the opaque ui state is dropped because it holds 262145 bytes and the cap is 262144"});
  EXPECT_EQ(s.ui, json::Value::object());
}

TEST(AppSettingsValidate, RecentVaults) {
  AppSettings s;
  s.recent_vaults = {"/a", "", "/b", "/a", "/A", " "};
  auto notes = s.validate();
  // The first of two equal paths stays and the order is kept. Comparison is by exact text, so `/A`
  // differs from `/a`, and a single space is not empty: of six entries only the empty one and the
  // second `/a` go.
  EXPECT_EQ(s.recent_vaults, (std::vector<std::string>{"/a", "/b", "/A", " "}));
  ASSERT_EQ(notes.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(notes[0].rfind("recent_vaults: kept 4 of 6 paths", 0), 0u);

  AppSettings many;
  for (int i = 0; i < 25; ++i) many.recent_vaults.push_back("/v" + std::to_string(i));
  auto n = many.validate();
  EXPECT_EQ(many.recent_vaults.size(), 20u);
  // The front of the list counts as newest: the first 20 stay and `/v20` to `/v24` are dropped.
  EXPECT_EQ(many.recent_vaults.back(), "/v19");
  EXPECT_EQ(n[0].rfind("recent_vaults: kept 20 of 25 paths", 0), 0u);
}

TEST(AppSettingsValidate, HotkeysCountEachDropUnderItsFirstFailingTest) {
  AppSettings s;
  // Seven of the eight entries fail. Each is counted once, under the first test it fails: 2 bad
  // keys, 1 empty, 1 too long and 3 with foreign characters. `Note.save` fails on its key and is
  // not counted again as empty.
  s.hotkeys = {
      {"note.save", "Ctrl+Shift+S"},      // stays
      {"Note.save", ""},                   // bad key wins over the empty shortcut
      {"a..b", "x"},                       // empty segment
      {"note.empty", ""},                  //
      {"note.long", std::string(70, 'a')}, // length, not characters
      {"note.space", "Ctrl S"},            //
      {"note.sharp", "Ctrl+#"},            //
      {"note.wide", "Ctrl+\xC3\xA9"},      // non-ASCII letter
  };
  auto notes = s.validate();
  EXPECT_EQ(s.hotkeys, (std::map<std::string, std::string>{{"note.save", "Ctrl+Shift+S"}}));
  EXPECT_EQ(notes, std::vector<std::string>{
                       "hotkeys: dropped 7 of 8 shortcuts (2 keys that are not valid command ids; 1 empty shortcuts; 1 "
                       "shortcuts longer than 64 chars; 3 shortcuts with characters outside [A-Za-z0-9+-])"});

  // 64 characters is the longest shortcut allowed, and a command id may be a single segment.
  AppSettings exact;
  exact.hotkeys = {{"a", std::string(64, 'a')}};
  EXPECT_TRUE(exact.validate().empty());
}

TEST(AppSettingsValidate, GrammarsAreFilteredSortedDeduplicatedAndCapped) {
  EXPECT_TRUE(is_grammar_id("a-1"));
  // Ids may have 1 to 32 characters, taken from lower-case letters, digits and `-`.
  EXPECT_TRUE(is_grammar_id(std::string(32, 'z')));
  EXPECT_FALSE(is_grammar_id(std::string(33, 'z')));
  EXPECT_FALSE(is_grammar_id(""));
  EXPECT_FALSE(is_grammar_id("Rust"));
  EXPECT_FALSE(is_grammar_id("a_b"));

  AppSettings s;
  GrammarInfo wrong_case = grammar("go");
  // The file name is compared with its case, so this entry is dropped although its id is valid.
  wrong_case.file = "go.Sublime-Syntax";
  GrammarInfo only_id{"lua", "", "", 0, "", 0};
  // Three go: the entry with the wrong file name, the one without a file, and the second `zig`.
  // The first of two equal ids wins, and sorting by id puts `c` ahead of it.
  s.grammars = {grammar("zig", "first"), grammar("c"), wrong_case, only_id, grammar("zig", "second")};
  EXPECT_EQ(s.validate(), std::vector<std::string>{"grammars: dropped 3 invalid entries"});
  ASSERT_EQ(s.grammars.size(), 2u);
  EXPECT_EQ(s.grammars[0].id, "c");
  EXPECT_EQ(s.grammars[1].name, "first");

  AppSettings many;
  // Added from g69 down to g00 to show that sorting comes before the cap of 64. Capping first
  // would keep g69 to g06; instead g00 to g63 stay and six are dropped.
  for (int i = 69; i >= 0; --i) many.grammars.push_back(grammar(fmt::format("g{:02}", i)));
  EXPECT_EQ(many.validate(), std::vector<std::string>{"grammars: dropped 6 invalid entries"});
  EXPECT_EQ(many.grammars.size(), 64u);
  EXPECT_EQ(many.grammars.front().id, "g00");
  EXPECT_EQ(many.grammars.back().id, "g63");
}

TEST(AppSettingsValidate, SessionNotesComeFirstWithTheirPrefix) {
  AppSettings s;
  // Session problems are reported under `session.` and ahead of the others, so this note precedes
  // the one for git.
  s.session.daily_folder = "../outside";
  s.git.auto_commit_minutes = -1;
  auto notes = s.validate();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].rfind("session.daily_folder: ", 0), 0u) << notes[0];
  EXPECT_EQ(notes[1], "git.auto_commit_minutes: clamped to 0..=240");
}

TEST(AppSettingsValidate, ConnectionChecks) {
  using engine::ai::connections::Connection;
  // The valid connection that the cases start from; with it alone, and no active id, the check
  // passes.
  Connection ok;
  ok.id = "main";
  ok.name = "Main";
  ok.command = "agent";
  // `change` edits fresh settings that hold one valid connection, so a case shows only the fault
  // it introduces.
  struct Case {
    std::function<void(engine::prefs::app_settings::AssistantSettings&)> change;
    const char* message;  // empty: passes
  };
  // Some cases break two rules and fix which is reported. 65 equal connections are too many before
  // they are duplicates, and an active id of 65 letters is too long before it is unknown. The
  // bytes C2 85 are the control character U+0085 in UTF-8, so control characters beyond ASCII are
  // caught too.
  const Case cases[] = {
      {[](auto&) {}, ""},
      {[](auto& a) { a.active = "main"; }, ""},
      {[](auto& a) { a.active = "other"; }, "settings: assistant.active does not name a saved connection"},
      {[](auto& a) { a.active = std::string(65, 'a'); },
       "settings: connection active is empty, exceeds 64 bytes or contains control characters"},
      {[&](auto& a) { a.connections.push_back(ok); }, "settings: assistant connection ids must be unique"},
      {[&](auto& a) { a.connections.assign(65, ok); }, "settings: too many assistant connections"},
      {[](auto& a) { a.connections[0].command = " "; },
       "settings: connection command is empty, exceeds 4096 bytes or contains control characters"},
      {[](auto& a) { a.connections[0].id = "a b"; },
       "settings: connection id must contain only ASCII letters, digits, '-', '_' or '.'"},
      {[](auto& a) { a.connections[0].env = {{"1X", "v"}}; },
       "settings: connection environment keys must name environment variables"},
      {[](auto& a) { a.connections[0].env = {{"X", "line\nbreak"}}; },
       "settings: connection environment value is empty, exceeds 4096 bytes or contains control characters"},
      {[](auto& a) { a.connections[0].system_prompt = "a\xC2\x85"; },
       "settings: connection system_prompt is empty, exceeds 32768 bytes or contains control characters"},
      {[](auto& a) {
         // The kind is switched and a model given so that the check reaches the URL, which is
         // refused for the user name before the host.
         a.connections[0].kind = engine::ai::connections::ConnectionKind::Openai;
         a.connections[0].model = "m";
         a.connections[0].base_url = "https://user@host/";
       },
       "settings: base_url must be an HTTP or HTTPS URL without credentials, query or fragment"},
      {[](auto& a) { a.connections[0].api_key_env = "KEY-1"; },
       "settings: api_key_env must name an environment variable"},
  };
  for (const auto& c : cases) {
    engine::prefs::app_settings::AssistantSettings a;
    // Settings are rebuilt for each case; otherwise the edits of one would leak into the next.
    a.connections = {ok};
    c.change(a);
    auto r = a.validate_connections();
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.message;
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

}  // namespace
