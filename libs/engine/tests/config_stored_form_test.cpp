// Reading and writing the session configuration in its TOML and JSON forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/prefs/config.hpp"
#include "json/document.hpp"
#include "json/json.hpp"
#include "tomldoc/document.hpp"
#include "tomldoc/edit.hpp"

namespace {

using engine::prefs::config::SessionConfig;
using templates::date::Weekday;

// The TOML twin of a JSON value (objects become inline tables, null an empty
// one), so that every reading case runs through both forms.
tomldoc::Item to_toml_item(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::object: {
      auto t = tomldoc::Item::inline_table();
      for (const auto& [k, e] : v.items()) t.set(k, to_toml_item(e));
      return t;
    }
    case json::Value::value_t::array: {
      std::vector<tomldoc::Item> items;
      // Elements are converted one by one in their order, so a bad entry such as the `1` in `["a",
      // 1]` reaches the TOML reader at the same place as in the JSON form.
      for (const auto& e : v) items.push_back(to_toml_item(e));
      return tomldoc::Item::array(std::move(items));
    }
    case json::Value::value_t::string: return tomldoc::Item::string(v.get<std::string>());
    case json::Value::value_t::boolean: return tomldoc::Item::boolean(v.get<bool>());
    case json::Value::value_t::number_float: return tomldoc::Item::floating(v.get<double>());
    // TOML has no null. In the case `{"markdown": null}` the reader refuses the outer map, so what
    // stands in for the null does not alter the message.
    case json::Value::value_t::null: return tomldoc::Item::inline_table();
    // Whole numbers end up here. They pass through 64 bits, so 4294967296 arrives at the reader
    // unshortened and can be refused there as too large for u32.
    default: return tomldoc::Item::integer(v.get<std::int64_t>());
  }
}

json::Value parse_json(std::string_view text) {
  auto v = json::parse(text, 64);
  EXPECT_TRUE(v.has_value()) << text;
  // Text that does not parse is recorded as a failure, and the caller goes on with a default-made
  // value instead of stopping.
  return v ? *v : json::Value();
}

// Parses `[session]`-free TOML text holding `session = ...` and reads it.
std::expected<SessionConfig, json::ReadError> read_toml_text(std::string_view text) {
  auto doc = tomldoc::parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  // A header such as `[session.files]` and an inline `session = {...}` both give the root a
  // `session` entry, so the tests can use either spelling.
  const tomldoc::Item* session = doc->root().get("session");
  EXPECT_NE(session, nullptr);
  return SessionConfig::from_toml(*session);
}

// Puts the config's table under `session` in a fresh document, which is the shape read_toml_text
// looks for; together the two make a round trip through real TOML text.
std::string rendered(const SessionConfig& c) {
  tomldoc::Document doc;
  doc.root().set("session", c.to_toml());
  return doc.render();
}

// Moves many fields away from what a fresh config holds. A field that a writer or reader drops
// would come back as its default and break the equality checks, so a new field needs a non-default
// value here to be covered.
SessionConfig changed() {
  SessionConfig c;
  c.daily_folder = "Journal/Days";
  c.daily_format = "DD.MM.YYYY";
  c.daily_template = "Templates/Day.md";
  c.templates_folder = "";
  // The quotes must be escaped by both writers and restored by both readers.
  c.attachment_folder = "Files \"quoted\"";
  c.calendar_folder = "Cal/";
  c.calendar.time_24h = false;
  c.calendar.week_numbers = true;
  c.reminders.quiet_enabled = true;
  // Out of order and with a repeat: the list has to come back as given, neither sorted nor
  // stripped of duplicates.
  c.reminders.default_minutes = {30, 10, 30};
  // The default is 5, 15, 60, so a writer that left out empty lists would bring those three back.
  c.reminders.snooze_minutes = {};
  c.files.max_attachment_mib = 0;  // reads and writes; only the check refuses it
  c.files.new_note_folder = "Inbox";
  c.files.link_format = engine::prefs::config::LinkFormat::Markdown;
  c.files.link_path = engine::prefs::config::LinkPath::Relative;
  c.files.deleted_files = engine::prefs::config::DeletedFiles::Permanent;
  c.files.show_hidden_files = true;
  // The largest u32. One more, 4294967296, is refused in ReadingTable, and a signed 32-bit step on
  // the way would spoil this value.
  c.knowledge.passages = 4294967295u;
  c.knowledge.excluded = {"/", "Archive", "Archive"};
  c.knowledge.prefer_recent = true;
  c.lint.enabled = false;
  c.lint.disabled = {"md013", "md001"};
  // Given as `b`, `a` and the empty key, but the writer test expects them as empty, `a`, `b`. The
  // capital in `Error` must survive, since reading does not judge the severity words.
  c.lint.severities = {{"b", "info"}, {"a", "Error"}, {"", "warning"}};
  c.update_links_on_rename = false;
  c.theme = "Ünïcode theme";
  c.week_start = Weekday::Saturday;
  return c;
}

TEST(SessionConfigStoredForm, RoundTripsThroughBothForms) {
  // The braced list keeps both configs alive for the whole loop, so the reference stays valid. The
  // fresh config covers the unset daily_template, which JSON writes as null and TOML leaves out.
  for (const SessionConfig& c : {SessionConfig{}, changed()}) {
    auto from_json = SessionConfig::from_json(c.to_json());
    ASSERT_TRUE(from_json.has_value()) << from_json.error().text();
    EXPECT_EQ(*from_json, c);

    auto text = json::write_pretty(c.to_json());
    ASSERT_TRUE(text.has_value());
    // Filled from inside the callback below, because read_text hands back only success or an
    // error, not the config.
    std::optional<SessionConfig> from_text;
    auto r = json::read_text(*text, 64, [&](const json::View& v) -> json::ReadResult {
      auto got = SessionConfig::read(v);
      // Passing the reader's error on makes read_text fail with it; swallowing it would leave
      // from_text unset while the read looked successful.
      if (!got) return std::unexpected(got.error());
      from_text = std::move(*got);
      return {};
    });
    // Has to stop the test on failure, as the next line dereferences from_text.
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(*from_text, c);

    auto from_toml = read_toml_text(rendered(c));
    // The rendered text is added to the failure message so that a writer fault can be told from a
    // reader fault.
    ASSERT_TRUE(from_toml.has_value()) << from_toml.error().text() << "\n" << rendered(c);
    EXPECT_EQ(*from_toml, c);
  }
}

// Returns the key names in the order the table holds them, without sorting, so comparing the
// result checks the order of writing as well as the set of keys.
std::vector<std::string> keys(const tomldoc::Item& table) {
  std::vector<std::string> out;
  for (const auto& e : table.entries()) out.push_back(e.key.name);
  return out;
}

TEST(SessionConfigStoredForm, TomlWriterKeepsFieldOrder) {
  SessionConfig c = changed();
  // Unset, the key must be missing altogether: the expected list goes from `daily_format` straight
  // to `templates_folder`. That leaves 13 keys, against 14 in the JSON form, where the unset
  // template is written as null.
  c.daily_template.reset();
  auto t = c.to_toml();
  EXPECT_EQ(t.form(), tomldoc::TableForm::Inline);
  EXPECT_EQ(keys(t), (std::vector<std::string>{"daily_folder", "daily_format", "templates_folder",
                                               "attachment_folder", "calendar_folder", "calendar", "reminders",
                                               "files", "knowledge", "lint", "update_links_on_rename", "theme",
                                               "week_start"}));
  EXPECT_EQ(keys(*t.get("calendar")),
            (std::vector<std::string>{"time_24h", "week_numbers", "show_completed", "tasks"}));
  EXPECT_EQ(keys(*t.get("reminders")), (std::vector<std::string>{"quiet_enabled", "quiet_start", "quiet_end",
                                                                  "default_minutes", "snooze_minutes"}));
  EXPECT_EQ(keys(*t.get("files")), (std::vector<std::string>{"max_attachment_mib", "new_note_folder", "link_format",
                                                              "link_path", "deleted_files", "show_hidden_files"}));
  EXPECT_EQ(keys(*t.get("knowledge")),
            (std::vector<std::string>{"auto_context", "show_sources", "passages", "token_budget", "follow_links",
                                      "use_tags", "learn_vocab", "prefer_recent", "excluded"}));
  EXPECT_EQ(keys(*t.get("lint")),
            (std::vector<std::string>{"enabled", "learn_style", "learn_list_marker", "learn_date_format",
                                      "fix_on_save", "spelling", "disabled", "severities"}));
  // The order is that of the sorted keys, not the `b`, `a`, empty order in which changed() lists
  // them.
  EXPECT_EQ(keys(*t.get("lint")->get("severities")), (std::vector<std::string>{"", "a", "b"}));
  // Enum values are written as lower-case words. The readers accept the link and deletion words
  // only in that exact form, so a capital here would make the output unreadable to them.
  EXPECT_EQ(*t.get("week_start")->as_string(), "saturday");
  EXPECT_EQ(*t.get("files")->get("link_format")->as_string(), "markdown");
  EXPECT_EQ(*t.get("files")->get("link_path")->as_string(), "relative");
  EXPECT_EQ(*t.get("files")->get("deleted_files")->as_string(), "permanent");
  EXPECT_EQ(t.get("reminders")->get("snooze_minutes")->elements().size(), 0u);  // empty lists are written

  // The writer's output, expanded the way the settings file stores it, reads back.
  tomldoc::Document doc;
  doc.root().set("session", c.to_toml());
  // Changes the document in place, so it must run before render(). The text read back then has its
  // nested tables expanded, and the result must still equal the config, including the unset
  // daily_template.
  tomldoc::expand_inline_tables(doc.root());
  auto back = read_toml_text(doc.render());
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, c);
  EXPECT_EQ(keys(*SessionConfig{}.to_toml().get("files")).size(), 6u);  // new_note_folder written while empty
}

// Starts from a fresh config, so the values below also pin the defaults, such as `sunday`,
// `wikilink` and the snooze list 5, 15, 60.
TEST(SessionConfigStoredForm, JsonWriterForm) {
  SessionConfig c;
  json::Value j = c.to_json();
  EXPECT_TRUE(j.at("daily_template").is_null());
  EXPECT_EQ(j.at("week_start"), "sunday");
  EXPECT_EQ(j.at("files").at("link_format"), "wikilink");
  EXPECT_EQ(j.at("files").at("new_note_folder"), "");
  EXPECT_EQ(j.at("reminders").at("snooze_minutes"), parse_json("[5,15,60]"));
  // Empty lists and maps are written as `[]` and `{}`, neither left out nor turned into null.
  EXPECT_EQ(j.at("knowledge").at("excluded"), json::Value::array());
  EXPECT_EQ(j.at("lint").at("severities"), json::Value::object());
  // Counts the top-level keys, with the null daily_template among them; adding a field to the
  // config means raising this number.
  EXPECT_EQ(j.size(), 14u);
  // A template set to the empty string is not the same as an unset one: it is written as `""`, not
  // null.
  c.daily_template = "";
  EXPECT_EQ(c.to_json().at("daily_template"), "");
}

struct ReadCase {
  const char* name;
  const char* session;  // the `session` value as JSON text
  const char* message;  // nullptr: reads; else the reader's message
};

// Each case is read as a JSON value and as its TOML twin; both must agree.
TEST(SessionConfigStoredForm, ReadingTable) {
  // Reading checks types and the u32 range but not sense: -5 is an integer out of range and gives
  // `invalid value`, 2.5 is the wrong type and gives `invalid type`, while a quiet start of 5000
  // is read. Weekdays match in any case but need the full name, so `MONDAY` reads and `mon` does
  // not; the link and deletion words must match exactly. Two allowed words are joined by `or`,
  // three are listed after `one of`.
  const ReadCase cases[] = {
      {"empty", "{}", nullptr},
      {"foreign keys only", R"({"colour": 3, "calendar": {"x": [1]}, "files": {"y": "z"}, "lint": {"q": 1}})",
       nullptr},
      {"positional form", R"(["D", "Y"])", nullptr},
      {"not a table", R"("x")", "invalid type: string \"x\", expected struct SessionConfig"},
      {"number for text", R"({"daily_folder": 5})", "invalid type: integer `5`, expected a string"},
      {"text for boolean", R"({"update_links_on_rename": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {"week Monday", R"({"week_start": "Monday"})", nullptr},
      {"week MONDAY", R"({"week_start": "MONDAY"})", nullptr},
      {"week abbreviated", R"({"week_start": "mon"})",
       "unknown weekday `mon`; use sunday, monday, tuesday, wednesday, thursday, friday or saturday"},
      {"week with blank", R"({"week_start": " monday"})",
       "unknown weekday ` monday`; use sunday, monday, tuesday, wednesday, thursday, friday or saturday"},
      {"week in French", R"({"week_start": "lundi"})",
       "unknown weekday `lundi`; use sunday, monday, tuesday, wednesday, thursday, friday or saturday"},
      {"week number", R"({"week_start": 1})", "invalid type: integer `1`, expected a string"},
      {"calendar string", R"({"calendar": "x"})", "invalid type: string \"x\", expected struct CalendarConfig"},
      {"reminders string", R"({"reminders": "x"})", "invalid type: string \"x\", expected struct RemindersConfig"},
      {"files string", R"({"files": "x"})", "invalid type: string \"x\", expected struct FilesConfig"},
      {"knowledge number", R"({"knowledge": 1})", "invalid type: integer `1`, expected struct KnowledgeConfig"},
      {"lint boolean", R"({"lint": true})", "invalid type: boolean `true`, expected struct LintConfig"},
      {"quiet start -5", R"({"reminders": {"quiet_start": -5}})", "invalid value: integer `-5`, expected u32"},
      {"quiet start 2^32", R"({"reminders": {"quiet_start": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {"quiet start 2.5", R"({"reminders": {"quiet_start": 2.5}})",
       "invalid type: floating point `2.5`, expected u32"},
      {"quiet start 5000", R"({"reminders": {"quiet_start": 5000}})", nullptr},
      {"snooze 0", R"({"reminders": {"snooze_minutes": [0]}})", nullptr},
      {"minutes string", R"({"reminders": {"default_minutes": ["5"]}})",
       "invalid type: string \"5\", expected u32"},
      {"minutes not a list", R"({"reminders": {"default_minutes": 5}})",
       "invalid type: integer `5`, expected a sequence"},
      {"mib -1", R"({"files": {"max_attachment_mib": -1}})", "invalid value: integer `-1`, expected u32"},
      {"mib 0", R"({"files": {"max_attachment_mib": 0}})", nullptr},
      {"format Markdown", R"({"files": {"link_format": "Markdown"}})",
       "unknown variant `Markdown`, expected `wikilink` or `markdown`"},
      {"path Absolute", R"({"files": {"link_path": "Absolute"}})",
       "unknown variant `Absolute`, expected one of `shortest`, `relative`, `absolute`"},
      {"deleted Trash", R"({"files": {"deleted_files": "Trash"}})",
       "unknown variant `Trash`, expected `trash` or `permanent`"},
      {"format as a one-key table", R"({"files": {"link_format": {"markdown": null}}})",
       "invalid type: map, expected a string"},
      {"format as a number", R"({"files": {"deleted_files": 1}})", "invalid type: integer `1`, expected a string"},
      {"lower-case words", R"({"files": {"link_format": "markdown", "link_path": "absolute",
                                         "deleted_files": "permanent"}})",
       nullptr},
      {"passages -1", R"({"knowledge": {"passages": -1}})", "invalid value: integer `-1`, expected u32"},
      {"passages 2^32", R"({"knowledge": {"passages": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32"},
      {"passages 2.5", R"({"knowledge": {"passages": 2.5}})", "invalid type: floating point `2.5`, expected u32"},
      {"passages string", R"({"knowledge": {"passages": "6"}})", "invalid type: string \"6\", expected u32"},
      {"passages 0", R"({"knowledge": {"passages": 0}})", nullptr},
      {"excluded number", R"({"knowledge": {"excluded": ["a", 1]}})", "invalid type: integer `1`, expected a string"},
      {"excluded odd entries", R"({"knowledge": {"excluded": ["", "/", "a"]}})", nullptr},
      {"disabled string", R"({"lint": {"disabled": "md001"}})",
       "invalid type: string \"md001\", expected a sequence"},
      {"severity number", R"({"lint": {"severities": {"md001": 1}}})", "invalid type: integer `1`, expected a string"},
      {"severities list", R"({"lint": {"severities": ["error"]}})", "invalid type: sequence, expected a map"},
      {"bad words read", R"({"lint": {"severities": {"md001": "Fatal"}}})", nullptr},
  };
  for (const auto& c : cases) {
    json::Value value = parse_json(c.session);
    auto from_json = SessionConfig::from_json(value);
    // Built from the same parsed value as the JSON reading, so a difference between the two
    // results comes from the readers or the conversion, not from the case text.
    auto from_toml = SessionConfig::from_toml(to_toml_item(value));
    if (c.message == nullptr) {
      EXPECT_TRUE(from_json.has_value()) << c.name << ": " << from_json.error().text();
      EXPECT_TRUE(from_toml.has_value()) << c.name << ": " << from_toml.error().text();
      // The expectations above let a failed row continue, so both results are tested before they
      // are dereferenced.
      if (from_json && from_toml) {
        EXPECT_EQ(*from_json, *from_toml) << c.name;
      }
    } else {
      // These asserts guard the error() calls below. A failure ends the whole test, so later rows
      // are not tried.
      ASSERT_FALSE(from_json.has_value()) << c.name;
      ASSERT_FALSE(from_toml.has_value()) << c.name;
      // Only the bare message is compared, because text() can add a line and column, which a value
      // built in memory has no source text for.
      EXPECT_EQ(from_json.error().message, c.message) << c.name;
      EXPECT_EQ(from_toml.error().message, c.message) << c.name;
    }
  }
}

TEST(SessionConfigStoredForm, ReadValuesAndDefaults) {
  auto c = read_toml_text(R"(
[session]
daily_folder = ""
week_start = "Monday"
unknown = { deep = [1, 2] }

[session.calendar]
week_numbers = true

[session.reminders]
default_minutes = [30, 10, 30]
quiet_start = 5000

[session.knowledge]
prefer_recent = true

[session.files]
max_attachment_mib = 0
)");
  ASSERT_TRUE(c.has_value()) << c.error().text();
  // Starts from the defaults and sets only what the text names, so the comparison also shows that
  // missing keys keep their defaults and that the `unknown` table is ignored.
  SessionConfig expected;
  // A key given as an empty string counts as given and does not fall back to the default.
  expected.daily_folder = "";
  expected.week_start = Weekday::Monday;
  expected.calendar.week_numbers = true;
  expected.reminders.default_minutes = {30, 10, 30};
  expected.reminders.quiet_start = 5000;
  expected.knowledge.prefer_recent = true;
  expected.files.max_attachment_mib = 0;
  EXPECT_EQ(*c, expected);
  // Read as `Monday`, written as `monday`: the spelling in the source text is not kept.
  EXPECT_EQ(c->to_json().at("week_start"), "monday");
  EXPECT_EQ(c->to_json().at("reminders").at("default_minutes"), parse_json("[30,10,30]"));

  // What reads may still fail the check; repair then mends it.
  EXPECT_FALSE(c->validate().has_value());
  // repair() changes the config in place and returns a message for each mend, so the failing check
  // must come before it and the passing one after. The attachment limit 0 lies outside 1 to 4096
  // and becomes 64; the bad reminder values go back to their defaults under a single message.
  EXPECT_EQ(c->repair(), (std::vector<std::string>{
                             "files.max_attachment_mib: 0 is outside 1..=4096 and is replaced by the default 64",
                             "reminders: the bad values are replaced by the defaults"}));
  EXPECT_TRUE(c->validate().has_value());
}

// Unset and empty must stay distinct in both forms. JSON marks unset with null; TOML does it by
// leaving the key out, so the writer has to put out `daily_template` when it is empty and omit it
// when it is unset.
TEST(SessionConfigStoredForm, DailyTemplateUnsetAndSet) {
  auto unset = SessionConfig::from_json(parse_json(R"({"daily_template": null})"));
  ASSERT_TRUE(unset.has_value());
  EXPECT_FALSE(unset->daily_template.has_value());
  auto set = SessionConfig::from_json(parse_json(R"({"daily_template": "T.md"})"));
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(set->daily_template, "T.md");
  auto empty = read_toml_text("session = { daily_template = \"\" }");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->daily_template, "");
  EXPECT_NE(rendered(*empty).find("daily_template"), std::string::npos);
  EXPECT_EQ(rendered(SessionConfig{}).find("daily_template"), std::string::npos);
}

TEST(SessionConfigStoredForm, FailuresKnowWhereTheyHappened) {
  auto toml = read_toml_text("[session.files]\nlink_format = \"Markdown\"\n");
  ASSERT_FALSE(toml.has_value());
  // The path starts below `session`, because from_toml is handed that item and not the document
  // root.
  EXPECT_EQ(toml.error().dotted_path(), "files.link_format");

  std::string err;
  auto r = json::read_text("{\n  \"knowledge\": {\"passages\": -1}\n}", 64,
                           [&](const json::View& v) -> json::ReadResult {
                             // Only the error matters here; a config that did read would be
                             // dropped, and the assertion after the call would then fail.
                             auto got = SessionConfig::read(v);
                             if (!got) return std::unexpected(got.error());
                             return {};
                           });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().dotted_path(), "knowledge.passages");
  // Lines and columns count from 1. In the second line the minus sign stands at column 29 and the
  // digit at 30, so the position given is the last character of the refused number, not its first.
  EXPECT_EQ(r.error().text(), "invalid value: integer `-1`, expected u32 at line 2 column 30");
}

}  // namespace
