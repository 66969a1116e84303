// The strict check and the lenient repair of the session configuration and
// its sub-records.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "engine/prefs/config.hpp"

namespace {

using engine::error::Kind;
using engine::prefs::config::KnowledgeConfig;
using engine::prefs::config::LintConfig;
using engine::prefs::config::RemindersConfig;
using engine::prefs::config::SessionConfig;
using Notes = std::vector<std::string>;

// The detail text of the first failure, or "" when the record passes.
template <class T>
std::string failure(const T& record) {
  // Runs the strict check and, on failure, also confirms the error kind and that the full message
  // is the fixed prefix followed by the detail. The tables can then compare the detail alone.
  auto r = record.validate();
  if (r) return "";
  EXPECT_EQ(r.error().kind, Kind::Config);
  EXPECT_EQ(r.error().message(), "invalid configuration: " + r.error().text);
  return r.error().text;
}

// One row of a validation table: `change` is applied to a default record, so whatever the row does
// not touch is known to be valid.
struct Case {
  const char* name;
  std::function<void(SessionConfig&)> change;
  std::string failure;  // "" when the record passes
};

// Pins the default values. They matter beyond a new configuration, because repair puts these same
// values in place of bad ones, and they must themselves pass the check.
TEST(SessionConfigCheck, DefaultsPassAndNeedNoRepair) {
  SessionConfig c = SessionConfig::make_default();
  EXPECT_EQ(c, SessionConfig{});
  EXPECT_EQ(c.daily_folder, "Daily");
  EXPECT_EQ(c.daily_format, "YYYY-MM-DD");
  EXPECT_FALSE(c.daily_template.has_value());
  EXPECT_EQ(c.templates_folder, "Templates");
  EXPECT_EQ(c.attachment_folder, "Attachments");
  EXPECT_EQ(c.calendar_folder, "Calendar");
  EXPECT_TRUE(c.update_links_on_rename);
  EXPECT_EQ(c.theme, "catppuccin-mocha");
  EXPECT_EQ(c.week_start, templates::date::Weekday::Sunday);
  EXPECT_EQ(c.calendar, (engine::prefs::config::CalendarConfig{true, false, true, true}));
  // Both are minutes after midnight: 1320 is 22:00 and 420 is 07:00. The quiet period runs over
  // midnight, so its start is larger than its end.
  EXPECT_EQ(c.reminders.quiet_start, 1320u);
  EXPECT_EQ(c.reminders.quiet_end, 420u);
  EXPECT_EQ(c.reminders.snooze_minutes, (std::vector<std::uint32_t>{5, 15, 60}));
  EXPECT_EQ(c.files.max_attachment_mib, 64u);
  EXPECT_EQ(c.knowledge.passages, 6u);
  EXPECT_EQ(c.knowledge.token_budget, 1200u);
  EXPECT_FALSE(c.knowledge.prefer_recent);
  EXPECT_TRUE(c.lint.enabled);
  EXPECT_FALSE(c.lint.fix_on_save);
  EXPECT_EQ(failure(c), "");
  // Repairing a good record returns no notes, and the next line checks that it changed nothing
  // either.
  EXPECT_EQ(c.repair(), Notes{});
  EXPECT_EQ(c, SessionConfig{});
}

// Checks one rule per row, then the order of the checks with rows that break two rules at once,
// where only the first failure is reported.
TEST(SessionConfigCheck, ValidateTable) {
  const Case cases[] = {
      {"empty daily folder", [](auto& c) { c.daily_folder = ""; }, ""},
      {"absolute daily folder", [](auto& c) { c.daily_folder = "/Daily"; }, "daily_folder: `/Daily` is absolute"},
      {"templates ..", [](auto& c) { c.templates_folder = "a/.."; }, "templates_folder: `a/..` may not contain `..`"},
      {"attachments reserved", [](auto& c) { c.attachment_folder = "x/.Obsidian"; },
       "attachment_folder: `x/.Obsidian` uses a reserved folder"},
      {"empty attachments", [](auto& c) { c.attachment_folder = ""; }, ""},
      {"calendar drive", [](auto& c) { c.calendar_folder = "C:"; }, "calendar_folder: `C:` is absolute"},
      {"calendar root", [](auto& c) { c.calendar_folder = ""; }, "calendar_folder: must not be the vault root"},
      {"calendar with slash", [](auto& c) { c.calendar_folder = "Calendar/"; }, ""},
      {"template unset", [](auto& c) { c.daily_template.reset(); }, ""},
      {"template empty", [](auto& c) { c.daily_template = ""; }, ""},
      {"template absolute", [](auto& c) { c.daily_template = "/T.md"; }, "daily_template: `/T.md` is absolute"},
      {"format blank", [](auto& c) { c.daily_format = " \t\u3000"; }, "daily_format: must not be empty"},
      {"format odd", [](auto& c) { c.daily_format = "nonsense"; }, ""},
      {"theme anything", [](auto& c) { c.theme = "../.obsidian"; }, ""},
      {"mib 0", [](auto& c) { c.files.max_attachment_mib = 0; }, "files.max_attachment_mib: 0 is outside 1..=4096"},
      {"mib 1", [](auto& c) { c.files.max_attachment_mib = 1; }, ""},
      {"mib 4096", [](auto& c) { c.files.max_attachment_mib = 4096; }, ""},
      {"mib 4097", [](auto& c) { c.files.max_attachment_mib = 4097; },
       "files.max_attachment_mib: 4097 is outside 1..=4096"},
      // First failure only, in the order of the checks.
      {"daily before calendar", [](auto& c) { c.daily_folder = "/a"; c.calendar_folder = "/b"; },
       "daily_folder: `/a` is absolute"},
      {"folders before template", [](auto& c) { c.calendar_folder = ""; c.daily_template = "/t"; },
       "calendar_folder: must not be the vault root"},
      {"template before format", [](auto& c) { c.daily_template = "/t"; c.daily_format = ""; },
       "daily_template: `/t` is absolute"},
      {"format before sub-records", [](auto& c) { c.daily_format = ""; c.reminders.quiet_end = 2000; },
       "daily_format: must not be empty"},
      {"reminders before knowledge", [](auto& c) { c.reminders.quiet_end = 2000; c.knowledge.passages = 0; },
       "reminders: quiet hours are minutes after midnight, below 1440"},
      {"knowledge before lint", [](auto& c) { c.knowledge.passages = 0; c.lint.disabled = {""}; },
       "knowledge.passages: 0 is outside 1..=20"},
      {"lint before files", [](auto& c) { c.lint.disabled = {""}; c.files.new_note_folder = "/x"; },
       "lint.disabled: a rule id must not be empty"},
      {"files folder before mib", [](auto& c) { c.files.new_note_folder = "/x"; c.files.max_attachment_mib = 0; },
       "files.new_note_folder: `/x` is absolute"},
  };
  for (const auto& c : cases) {
    SessionConfig cfg;
    c.change(cfg);
    // The copy shows that validation only reports: a record that fails must come out unchanged.
    const SessionConfig before = cfg;
    EXPECT_EQ(failure(cfg), c.failure) << c.name;
    EXPECT_EQ(cfg, before) << c.name;
  }
}

// One row of the repair table. `notes` lists the expected messages in order; an empty list means
// that the value is acceptable and has to be kept.
struct RepairCase {
  const char* name;
  std::function<void(SessionConfig&)> change;
  Notes notes;
  std::function<void(SessionConfig&)> expected;  // applied to a default record
};

// Repair works field by field at the top level, so one bad folder costs only that folder its
// value. Each replacement gives a note that quotes the bad value and the reason.
TEST(SessionConfigCheck, RepairTable) {
  const RepairCase cases[] = {
      {"daily folder", [](auto& c) { c.daily_folder = "a/../b"; },
       {"daily_folder: the bad `a/../b` is replaced by the default `Daily` (`a/../b` may not contain `..`)"},
       [](auto&) {}},
      {"templates folder", [](auto& c) { c.templates_folder = ".vellumtide"; },
       {"templates_folder: the bad `.vellumtide` is replaced by the default `Templates` (`.vellumtide` uses a "
        "reserved folder)"},
       [](auto&) {}},
      {"attachment folder", [](auto& c) { c.attachment_folder = "\\x"; },
       {"attachment_folder: the bad `\\x` is replaced by the default `Attachments` (`\\x` is absolute)"},
       [](auto&) {}},
      {"calendar root", [](auto& c) { c.calendar_folder = ""; },
       {"calendar_folder: the bad `` is replaced by the default `Calendar` (must not be the vault root)"},
       [](auto&) {}},
      {"calendar absolute", [](auto& c) { c.calendar_folder = "//"; },
       {"calendar_folder: the bad `//` is replaced by the default `Calendar` (`//` is absolute)"}, [](auto&) {}},
      {"template", [](auto& c) { c.daily_template = "/T.md"; },
       {"daily_template: the bad `/T.md` is unset (`/T.md` is absolute)"}, [](auto&) {}},
      {"good template kept", [](auto& c) { c.daily_template = ""; }, {},
       [](auto& c) { c.daily_template = ""; }},
      {"format", [](auto& c) { c.daily_format = "   "; },
       {"daily_format: the empty format is replaced by the default `YYYY-MM-DD`"}, [](auto&) {}},
      {"mib 0", [](auto& c) { c.files.max_attachment_mib = 0; },
       {"files.max_attachment_mib: 0 is outside 1..=4096 and is replaced by the default 64"}, [](auto&) {}},
      {"mib large", [](auto& c) { c.files.max_attachment_mib = 4294967295u; },
       {"files.max_attachment_mib: 4294967295 is outside 1..=4096 and is replaced by the default 64"},
       [](auto&) {}},
      {"empty daily folder kept", [](auto& c) { c.daily_folder = ""; }, {}, [](auto& c) { c.daily_folder = ""; }},
      {"theme kept", [](auto& c) { c.theme = ""; }, {}, [](auto& c) { c.theme = ""; }},
      {"two folders, in order",
       [](auto& c) {
         // Set in the opposite order to the expected notes, which shows that the notes follow the
         // order of the repair steps.
         c.calendar_folder = "/c";
         c.daily_folder = "/d";
       },
       {"daily_folder: the bad `/d` is replaced by the default `Daily` (`/d` is absolute)",
        "calendar_folder: the bad `/c` is replaced by the default `Calendar` (`/c` is absolute)"},
       [](auto&) {}},
      {"every step, in order",
       [](auto& c) {
         // The fields are broken in exactly the reverse order of the expected notes. The
         // attachment size is repaired before the sub-records, although validation checks it last.
         c.files.new_note_folder = "/n";
         // A valid setting, put here because a single bad severity makes repair reset the whole
         // lint record, and this value goes with it.
         c.lint.spelling = true;
         c.lint.severities["x"] = "Error";
         c.knowledge.passages = 0;
         // The first value out of range, since a day has 24 * 60 = 1440 minutes and the last valid
         // one is 1439.
         c.reminders.quiet_start = 1440;
         c.files.max_attachment_mib = 0;
         c.daily_format = "";
         // The template is optional, so a bad one is unset where a folder would get its default
         // back.
         c.daily_template = "..";
         c.calendar_folder = "/";
         c.attachment_folder = ".obsidian";
         c.templates_folder = "C:/t";
         c.daily_folder = "..";
       },
       {
           "daily_folder: the bad `..` is replaced by the default `Daily` (`..` may not contain `..`)",
           "templates_folder: the bad `C:/t` is replaced by the default `Templates` (`C:/t` is absolute)",
           "attachment_folder: the bad `.obsidian` is replaced by the default `Attachments` (`.obsidian` uses a "
           "reserved folder)",
           "calendar_folder: the bad `/` is replaced by the default `Calendar` (`/` is absolute)",
           "daily_template: the bad `..` is unset (`..` may not contain `..`)",
           "daily_format: the empty format is replaced by the default `YYYY-MM-DD`",
           "files.max_attachment_mib: 0 is outside 1..=4096 and is replaced by the default 64",
           "reminders: the bad values are replaced by the defaults",
           "knowledge: the bad values are replaced by the defaults",
           "lint: the bad values are replaced by the defaults",
           "files.new_note_folder: the bad `/n` is cleared, so new notes land in the vault root (`/n` is absolute)",
       },
       [](auto&) {}},
  };
  for (const auto& c : cases) {
    SessionConfig cfg;
    c.change(cfg);
    EXPECT_EQ(cfg.repair(), c.notes) << c.name;
    // Starts from the defaults and adds what the row says must survive, so a repair that touched
    // any other field would fail the comparison.
    SessionConfig expected;
    c.expected(expected);
    EXPECT_EQ(cfg, expected) << c.name;
    // Whatever was wrong before, a repaired record has to pass the strict check, and a second
    // repair must find nothing more to do.
    EXPECT_EQ(failure(cfg), "") << c.name;
    EXPECT_EQ(cfg.repair(), Notes{}) << c.name;
  }
}

// Guards against a clone that shares its containers with the source: changing a list entry and a
// map entry in the copy must leave the original as it was.
TEST(SessionConfigCheck, CloneIsDeepAndEqual) {
  SessionConfig a;
  a.knowledge.excluded = {"Archive"};
  a.lint.severities["md001"] = "info";
  a.daily_template = "T.md";
  SessionConfig b = a.clone();
  EXPECT_EQ(a, b);
  b.knowledge.excluded[0] = "Other";
  b.lint.severities["md001"] = "error";
  EXPECT_EQ(a.knowledge.excluded[0], "Archive");
  EXPECT_EQ(a.lint.severities.at("md001"), "info");
  EXPECT_NE(a, b);
  // Unset and set-to-empty differ.
  SessionConfig unset, empty;
  // An optional that holds "" is not equal to one that holds nothing, so the two states stay
  // distinct when records are compared.
  empty.daily_template = "";
  EXPECT_NE(unset, empty);
}

// --- sub-records --------------------------------------------------------

template <class T>
struct SubCase {
  const char* name;
  std::function<void(T&)> change;
  std::string failure;
};

// Covers the limits of the quiet hours and of the two lists of minutes. A list may hold up to 20
// values from 1 to 10080, which is 7 * 1440, one week.
TEST(RemindersConfigCheck, ValidateTable) {
  const std::string quiet = "reminders: quiet hours are minutes after midnight, below 1440";
  const std::string defaults_text = "reminders.default_minutes: at most 20 values, each from 1 to 10080 minutes";
  const std::string snooze_text = "reminders.snooze_minutes: at most 20 values, each from 1 to 10080 minutes";
  // Start and end may come in either order or be equal; the sole demand is that each is below
  // 1440. An empty list passes, but a single 0 in it fails the whole list. The last two rows pin
  // the order: quiet hours, then default minutes, then snooze minutes.
  const SubCase<RemindersConfig> cases[] = {
      {"start 1439", [](auto& r) { r.quiet_start = 1439; }, ""},
      {"start 1440", [](auto& r) { r.quiet_start = 1440; }, quiet},
      {"end 1439", [](auto& r) { r.quiet_end = 1439; }, ""},
      {"end 1440 while quiet hours are on", [](auto& r) { r.quiet_enabled = true; r.quiet_end = 1440; }, quiet},
      {"start before end", [](auto& r) { r.quiet_start = 420; r.quiet_end = 1320; }, ""},
      {"start equals end", [](auto& r) { r.quiet_start = 600; r.quiet_end = 600; }, ""},
      {"20 values", [](auto& r) { r.default_minutes.assign(20, 10080); }, ""},
      {"21 values", [](auto& r) { r.default_minutes.assign(21, 30); }, defaults_text},
      {"value 0", [](auto& r) { r.default_minutes = {30, 0}; }, defaults_text},
      {"value 1", [](auto& r) { r.default_minutes = {1}; }, ""},
      {"value 10081", [](auto& r) { r.default_minutes = {10081}; }, defaults_text},
      {"empty snooze", [](auto& r) { r.snooze_minutes.clear(); }, ""},
      {"snooze 0", [](auto& r) { r.snooze_minutes = {0}; }, snooze_text},
      {"snooze 21 values", [](auto& r) { r.snooze_minutes.assign(21, 5); }, snooze_text},
      {"quiet before snooze", [](auto& r) { r.quiet_start = 5000; r.snooze_minutes = {0}; }, quiet},
      {"default before snooze", [](auto& r) { r.default_minutes = {0}; r.snooze_minutes = {0}; }, defaults_text},
  };
  for (const auto& c : cases) {
    RemindersConfig r;
    c.change(r);
    EXPECT_EQ(failure(r), c.failure) << c.name;
  }
}

// Unlike the top-level fields, this record is repaired as a unit: one bad value resets everything
// in it and gives a single note without details.
TEST(RemindersConfigCheck, RepairReplacesTheWholeRecord) {
  RemindersConfig ok;
  EXPECT_EQ(ok.repair(), Notes{});
  RemindersConfig good;
  good.quiet_enabled = true;
  // Unsorted and repeated values are valid, and repair must neither sort them nor drop the
  // duplicate.
  good.default_minutes = {30, 10, 30};
  RemindersConfig kept = good;
  EXPECT_EQ(kept.repair(), Notes{});
  EXPECT_EQ(kept, good);

  RemindersConfig r;
  r.quiet_enabled = true;
  r.quiet_start = 60;
  r.quiet_end = 120;
  // The only bad value here. The quiet hours set just above are valid, and yet they return to the
  // defaults with the rest.
  r.snooze_minutes = {0};
  EXPECT_EQ(r.repair(), Notes{"reminders: the bad values are replaced by the defaults"});
  EXPECT_EQ(r, RemindersConfig{});
}

// Tests both sides of each limit: 1 to 20 passages, a budget of 200 to 8000 tokens and at most 100
// excluded folders, which are checked in that order.
TEST(KnowledgeConfigCheck, ValidateTable) {
  const std::string empty = "knowledge.excluded: a folder must not be empty";
  // The number of folders is checked before their content, so 101 entries of "/" give the message
  // about the count. An entry made of slashes alone counts as empty and not as absolute. A single
  // space passes, as do repeated names and a trailing slash. The entries are checked from the
  // front, so in the row with two bad ones it is `..` that gets reported.
  const SubCase<KnowledgeConfig> cases[] = {
      {"passages 1", [](auto& k) { k.passages = 1; }, ""},
      {"passages 20", [](auto& k) { k.passages = 20; }, ""},
      {"passages 0", [](auto& k) { k.passages = 0; }, "knowledge.passages: 0 is outside 1..=20"},
      {"passages 21", [](auto& k) { k.passages = 21; }, "knowledge.passages: 21 is outside 1..=20"},
      {"budget 200", [](auto& k) { k.token_budget = 200; }, ""},
      {"budget 8000", [](auto& k) { k.token_budget = 8000; }, ""},
      {"budget 199", [](auto& k) { k.token_budget = 199; }, "knowledge.token_budget: 199 is outside 200..=8000"},
      {"budget 8001", [](auto& k) { k.token_budget = 8001; }, "knowledge.token_budget: 8001 is outside 200..=8000"},
      {"100 folders", [](auto& k) { k.excluded.assign(100, "Archive"); }, ""},
      {"101 bad folders", [](auto& k) { k.excluded.assign(101, "/"); }, "knowledge.excluded: at most 100 folders"},
      {"empty folder", [](auto& k) { k.excluded = {""}; }, empty},
      {"slash only", [](auto& k) { k.excluded = {"/"}; }, empty},
      {"slashes only", [](auto& k) { k.excluded = {"///"}; }, empty},
      {"leading slash", [](auto& k) { k.excluded = {"/Archive"}; },
       "knowledge.excluded: `/Archive` is absolute"},
      {"plain names", [](auto& k) { k.excluded = {"Archive", "Archive/", "Areas/Old"}; }, ""},
      {"dot dot", [](auto& k) { k.excluded = {"a/../b"}; }, "knowledge.excluded: `a/../b` may not contain `..`"},
      {"reserved", [](auto& k) { k.excluded = {"x/.OBSIDIAN"}; },
       "knowledge.excluded: `x/.OBSIDIAN` uses a reserved folder"},
      {"blank and repeated", [](auto& k) { k.excluded = {" ", "A", "A"}; }, ""},
      {"first bad entry decides", [](auto& k) { k.excluded = {"ok", "..", "/"}; },
       "knowledge.excluded: `..` may not contain `..`"},
      {"passages before excluded", [](auto& k) { k.passages = 0; k.excluded = {"/"}; },
       "knowledge.passages: 0 is outside 1..=20"},
      {"budget before excluded", [](auto& k) { k.token_budget = 0; k.excluded.assign(101, "a"); },
       "knowledge.token_budget: 0 is outside 200..=8000"},
  };
  for (const auto& c : cases) {
    KnowledgeConfig k;
    c.change(k);
    EXPECT_EQ(failure(k), c.failure) << c.name;
  }
}

TEST(KnowledgeConfigCheck, RepairReplacesTheWholeRecord) {
  KnowledgeConfig ok;
  EXPECT_EQ(ok.repair(), Notes{});
  KnowledgeConfig k;
  k.prefer_recent = true;
  k.excluded = {"Archive"};
  // Below the minimum of 200, which is enough to reset the whole record, so the valid preference
  // and folder list above are lost too.
  k.token_budget = 100;
  EXPECT_EQ(k.repair(), Notes{"knowledge: the bad values are replaced by the defaults"});
  EXPECT_EQ(k, KnowledgeConfig{});
  EXPECT_FALSE(k.prefer_recent);
  EXPECT_TRUE(k.excluded.empty());
}

// Covers the limit of 64 entries, the rule that a disabled id must not be blank, and the three
// accepted severity words, in the order in which they are checked.
TEST(LintConfigCheck, ValidateTable) {
  auto many = [](std::size_t n) {
    std::map<std::string, std::string> m;
    // Counting from 1000 gives keys that are all different, as a map needs in order to reach the
    // size asked for.
    for (std::size_t i = 0; i < n; ++i) m["rule" + std::to_string(1000 + i)] = "info";
    return m;
  };
  const std::string too_many = "lint: at most 64 rules";
  // The limit counts entries and not distinct ids, so 65 copies of "x" are too many. Severity
  // words have to match exactly: a capital or a leading space fails. Unknown rule ids pass. A map
  // is walked in byte order, where "B" comes before "a", so of three bad severities the one for
  // "B" is reported. An empty key is allowed there, although a blank disabled id is not, even one
  // made of a no-break space.
  const SubCase<LintConfig> cases[] = {
      {"64 ids", [](auto& l) { l.disabled.assign(64, "x"); }, ""},
      {"65 ids", [](auto& l) { l.disabled.assign(65, "x"); }, too_many},
      {"64 severities", [&](auto& l) { l.severities = many(64); }, ""},
      {"65 severities", [&](auto& l) { l.severities = many(65); }, too_many},
      {"blank id", [](auto& l) { l.disabled = {"md001", " \u00a0\n"}; }, "lint.disabled: a rule id must not be empty"},
      {"unknown and repeated ids", [](auto& l) { l.disabled = {"no-such-rule", "a", "a"}; }, ""},
      {"three words", [](auto& l) { l.severities = {{"a", "error"}, {"b", "warning"}, {"c", "info"}}; }, ""},
      {"capital", [](auto& l) { l.severities = {{"md009", "Error"}}; },
       "lint.severities.md009: `Error` is not one of error, warning, info"},
      {"blank around", [](auto& l) { l.severities = {{"md009", " info"}}; },
       "lint.severities.md009: ` info` is not one of error, warning, info"},
      {"empty key", [](auto& l) { l.severities = {{"", "info"}}; }, ""},
      {"first in byte order", [](auto& l) { l.severities = {{"b", "x"}, {"B", "y"}, {"a", "z"}}; },
       "lint.severities.B: `y` is not one of error, warning, info"},
      {"length before blank", [](auto& l) { l.disabled.assign(65, ""); }, too_many},
      {"blank before severity", [](auto& l) { l.disabled = {""}; l.severities = {{"a", "bad"}}; },
       "lint.disabled: a rule id must not be empty"},
  };
  for (const auto& c : cases) {
    LintConfig l;
    c.change(l);
    EXPECT_EQ(failure(l), c.failure) << c.name;
  }
}

TEST(LintConfigCheck, RepairReplacesTheWholeRecord) {
  LintConfig ok;
  EXPECT_EQ(ok.repair(), Notes{});
  LintConfig l;
  l.enabled = false;
  l.spelling = true;
  l.disabled = {"md001"};
  // Not one of the three severity words. The switch, the spelling flag and the disabled rule above
  // are valid, but they are reset along with it.
  l.severities = {{"md009", "fatal"}};
  EXPECT_EQ(l.repair(), Notes{"lint: the bad values are replaced by the defaults"});
  EXPECT_EQ(l, LintConfig{});
}

// This record is repaired field by field and not as a unit: a bad folder is cleared, and the other
// settings keep their values.
TEST(FilesConfigCheck, ValidateAndRepair) {
  using engine::prefs::config::FilesConfig;
  FilesConfig f;
  EXPECT_EQ(failure(f), "");
  EXPECT_EQ(f.repair(), Notes{});
  f.new_note_folder = "Inbox";
  EXPECT_EQ(failure(f), "");
  EXPECT_EQ(f.repair(), Notes{});
  EXPECT_EQ(f.new_note_folder, "Inbox");

  // A bad folder is the only thing repair looks at.
  f.new_note_folder = "/Inbox";
  // Out of range for a session, but the limits on the size are checked by the session
  // configuration and not by this record. It therefore stays 0 after the repair, and the record
  // passes its own check.
  f.max_attachment_mib = 0;
  f.link_format = engine::prefs::config::LinkFormat::Markdown;
  f.deleted_files = engine::prefs::config::DeletedFiles::Permanent;
  f.show_hidden_files = true;
  EXPECT_EQ(failure(f), "files.new_note_folder: `/Inbox` is absolute");
  // The default for new notes is the vault root, so the note says that the folder is cleared and
  // where new notes will go, and names no replacement.
  EXPECT_EQ(f.repair(), Notes{"files.new_note_folder: the bad `/Inbox` is cleared, so new notes land in the vault "
                              "root (`/Inbox` is absolute)"});
  EXPECT_EQ(f.new_note_folder, "");
  EXPECT_EQ(f.max_attachment_mib, 0u);
  EXPECT_EQ(f.link_format, engine::prefs::config::LinkFormat::Markdown);
  EXPECT_EQ(f.deleted_files, engine::prefs::config::DeletedFiles::Permanent);
  EXPECT_TRUE(f.show_hidden_files);
  EXPECT_EQ(failure(f), "");
}

}  // namespace
