/*
 * Checks the two forms of the settings record, TOML and JSON, by converting in both directions and
 * comparing whole records, key orders and exact error texts. Text enters through two small helpers
 * that parse it and hand the result to the matching reader, while a fully populated record serves
 * the round trips. The two forms are held to different rules: TOML keeps declaration order, leaves
 * out an unset value and reports a path with an error, while JSON sorts its keys, writes null and
 * refuses overlong arrays. No state is shared between tests. A reworded message or a moved field
 * shows up here as a failure.
 */
#include "engine/prefs/app_settings.hpp"

#include <gtest/gtest.h>

#include "tomldoc/document.hpp"

namespace {

using engine::prefs::app_settings::AppSettings;
using engine::prefs::app_settings::GrammarInfo;
using engine::prefs::app_settings::Permission;

// Text that does not parse as TOML fails the test through EXPECT_TRUE and then yields a default
// record, so the caller still gets a value to look at. Errors returned from here therefore come
// from from_toml and never from the TOML parser.
std::expected<AppSettings, json::ReadError> from_toml_text(const std::string& text) {
  auto doc = tomldoc::parse(text);
  EXPECT_TRUE(doc) << text;
  if (!doc) return AppSettings{};
  return AppSettings::from_toml(*doc);
}

// Takes the same route as the TOML helper, but without a syntax check of its own: the inputs in
// this file are well-formed JSON, and the errors tested are those of from_json.
std::expected<AppSettings, json::ReadError> from_json_text(const std::string& text) {
  return AppSettings::from_json(json::Value::parse(text));
}

// Keeps the order in which the document holds its entries, so a comparison with a vector checks
// the order of the keys and not just their presence.
std::vector<std::string> root_keys(const tomldoc::Document& d) {
  std::vector<std::string> out;
  for (const auto& e : d.root().entries()) out.push_back(e.key.name);
  return out;
}

// A record with a value in every section, used where a field lost on the way would otherwise be
// hidden by its default. Several values are there to differ from a default, such as
// `review_writes` and `toolbar`, which are true unless set. A new settings field needs a value
// here, or the round trip cannot notice that a writer forgot it.
AppSettings filled() {
  AppSettings s;
  s.session.daily_template = "Templates/day.md";
  // Mixes a fraction, a nested array of several types and a negative integer, all of which TOML
  // can hold. A null here would make to_toml fail.
  s.ui = json::Value::parse(R"({"pane":{"width":3.5,"open":[1,"x",true]},"n":-4})");
  s.recent_vaults = {"/v/one", "/v/two"};
  engine::ai::connections::Connection c;
  c.id = "main";
  c.name = "Main";
  c.command = "agent --stdio";
  c.env = {{"TOKEN", "secret"}};
  s.assistant.connections.push_back(c);
  s.assistant.active = "main";
  s.assistant.review_writes = false;
  s.assistant.plugin_tools = {{"calendar", false}, {"x", true}};
  // `enabled` is a set and will come out as a, b; the permissions of `p` are a list and keep the
  // order Editor, VaultRead.
  s.plugins.enabled = {"b", "a"};
  s.plugins.approved = {{"p", {Permission::Editor, Permission::VaultRead}}};
  s.plugins.core_disabled = {"knowledge"};
  s.git.auto_commit_minutes = 15;
  s.editor.default_view = engine::prefs::editor_settings::ViewDefault::Source;
  s.editor.font_size = 20;
  s.editor.vim = true;
  s.editor.blocks.toolbar = false;
  s.editor.previews.named_colors = true;
  s.hotkeys = {{"search", "Ctrl+K"}, {"note.create", "Ctrl+N"}};
  s.grammars = {GrammarInfo{"rust", "rust.sublime-syntax", "Rust", 1234, "MIT", 1700000000}};
  return s;
}

TEST(AppSettingsForms, EmptyInputsReadAsTheDefaultRecord) {
  EXPECT_EQ(from_toml_text("").value(), AppSettings{});
  // Unknown keys are ignored and names are case-sensitive: `[Editor]` is not `[editor]`, so its
  // `vim = true` must leave the record at its defaults.
  EXPECT_EQ(from_toml_text("schema_version = 1\nsurprise = {a = 1}\n[Editor]\nvim = true\n").value(), AppSettings{});
  EXPECT_EQ(from_json_text("{}").value(), AppSettings{});
  // A section that is present but empty falls back field by field, just as a missing one does.
  EXPECT_EQ(from_toml_text("[editor]\n[assistant]\n[plugins]\n").value(), AppSettings{});
}

TEST(AppSettingsForms, BothFormsReadBackWhatTheyWrite) {
  AppSettings s = filled();
  // The TOML trip goes through rendered text, so quoting and number formats are tested along with
  // the conversion. The JSON trip below passes the value straight back.
  auto toml = s.to_toml();
  ASSERT_TRUE(toml);
  auto back = from_toml_text(toml->render());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, s);
  auto from_json = AppSettings::from_json(s.to_json());
  ASSERT_TRUE(from_json) << from_json.error().message;
  EXPECT_EQ(*from_json, s);
}

TEST(AppSettingsForms, TomlFormOfTheDefaultRecord) {
  auto doc = AppSettings{}.to_toml();
  ASSERT_TRUE(doc);
  // The TOML root follows declaration order. The JSON form of the same record is sorted by key, as
  // a later test shows.
  EXPECT_EQ(root_keys(*doc), (std::vector<std::string>{"session", "ui", "recent_vaults", "assistant", "plugins", "git",
                                                        "editor", "hotkeys", "grammars"}));
  const auto& root = doc->root();
  // Sections are written as inline tables, and `ui` and `hotkeys` appear even when empty instead
  // of being left out.
  for (const char* k : {"session", "ui", "assistant", "plugins", "git", "editor", "hotkeys"}) {
    EXPECT_EQ(root.get(k)->form(), tomldoc::TableForm::Inline) << k;
  }
  EXPECT_EQ(root.get("ui")->size(), 0u);
  EXPECT_EQ(root.get("hotkeys")->size(), 0u);
  EXPECT_EQ(root.get("recent_vaults")->kind(), tomldoc::Kind::Array);
  EXPECT_EQ(root.get("grammars")->kind(), tomldoc::Kind::Array);
  // TOML has no null, so an unset template is expressed by a missing key. The JSON form writes the
  // key with null.
  EXPECT_FALSE(root.get("session")->contains("daily_template"));
  EXPECT_FALSE(root.contains("schema_version"));

  std::vector<std::string> editor_keys;
  for (const auto& e : root.get("editor")->entries()) editor_keys.push_back(e.key.name);
  // Only the two ends are checked: `default_view` comes first and the nested `previews` last,
  // which is declaration order. Sorted keys would begin with `blocks`.
  EXPECT_EQ(editor_keys.front(), "default_view");
  EXPECT_EQ(editor_keys.back(), "previews");
  const auto* assistant = root.get("assistant");
  EXPECT_EQ(assistant->get("review_writes")->as_boolean(), true);
  EXPECT_EQ(assistant->get("plugin_tools")->form(), tomldoc::TableForm::Inline);
  const auto* plugins = root.get("plugins");
  EXPECT_EQ(plugins->get("enabled")->kind(), tomldoc::Kind::Array);
  EXPECT_EQ(plugins->get("approved")->form(), tomldoc::TableForm::Inline);
}

TEST(AppSettingsForms, JsonFormOrdersKeysAndWritesTheUnsetTemplateAsNull) {
  json::Value j = AppSettings{}.to_json();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // Byte order of the names, unlike the TOML root, where `session` leads and `grammars` ends.
  EXPECT_EQ(keys, (std::vector<std::string>{"assistant", "editor", "git", "grammars", "hotkeys", "plugins",
                                            "recent_vaults", "session", "ui"}));
  EXPECT_TRUE(j["session"].contains("daily_template"));
  EXPECT_TRUE(j["session"]["daily_template"].is_null());
  EXPECT_EQ(j["editor"].begin().key(), "blocks");
  EXPECT_EQ(j["assistant"]["agent"], "");
}

TEST(AppSettingsForms, MapsAndSetsComeOutInByteOrder) {
  AppSettings s = filled();
  auto doc = s.to_toml();
  ASSERT_TRUE(doc);
  // `filled` lists `search` before `note.create`, but the map sorts them, so `note.create` is the
  // first entry in both forms.
  EXPECT_EQ(doc->root().get("hotkeys")->entries().front().key.name, "note.create");
  EXPECT_EQ(s.to_json()["hotkeys"].begin().key(), "note.create");

  // The same repeated input meets two container types. `enabled` is a set, so b, a, b becomes a,
  // b; an approval is a list, so editor, vault.read, editor keeps its order and its duplicate.
  auto read = from_toml_text("[plugins]\nenabled = [\"b\", \"a\", \"b\"]\n[plugins.approved]\np = [\"editor\", \"vault.read\", \"editor\"]\n");
  ASSERT_TRUE(read);
  json::Value plugins = read->to_json()["plugins"];
  EXPECT_EQ(plugins["enabled"], json::Value::parse(R"(["a","b"])"));
  EXPECT_EQ(plugins["approved"]["p"], json::Value::parse(R"(["editor","vault.read","editor"])"));
}

TEST(AppSettingsForms, TomlWriterRefusesValuesTomlCannotHold) {
  AppSettings s;
  // The null sits one level down, so the writer has to refuse it at any depth it reaches and not
  // only directly under `ui`.
  s.ui = json::Value::parse(R"({"a":{"b":null}})");
  EXPECT_EQ(s.to_toml().error(), "unsupported unit type");
  EXPECT_EQ(s.to_json()["ui"], s.ui);  // the JSON form keeps it

  // This is 2^64 - 1. TOML integers are signed 64-bit, so the largest that fits is 2^63 - 1.
  s.ui = json::Value::parse(R"({"big":18446744073709551615})");
  EXPECT_EQ(s.to_toml().error(), "out-of-range value for u64 type");

  AppSettings g;
  g.grammars = {GrammarInfo{"a", "a.sublime-syntax", "", 0, "", 0}};
  // 2^63 - 1 is the last value accepted. The next one, 2^63, is set in `installed_at` below and
  // makes the whole conversion fail.
  g.grammars[0].size = 9223372036854775807ull;
  EXPECT_TRUE(g.to_toml());
  g.grammars[0].installed_at = 9223372036854775808ull;
  EXPECT_EQ(g.to_toml().error(), "out-of-range value for u64 type");
  // The JSON reader takes the full unsigned range, so a record can be read from JSON that could
  // not be written as TOML.
  auto from_json = from_json_text(R"({"grammars":[{"id":"a","size":18446744073709551615}]})");
  ASSERT_TRUE(from_json);
  EXPECT_EQ(from_json->grammars[0].size, 18446744073709551615ull);
}

// One input with the error it must produce. The message is compared in full, not by prefix, so the
// wording of the readers is part of what is tested.
struct Bad {
  const char* input;
  const char* message;
  const char* path;  // TOML only
};

// Covers wrong types, numbers out of range, unknown variants and wrong container shapes. The path
// stops at the array that holds the bad item and gives no index: a bad size in a list of grammars
// is `grammars.size`. With two bad fields in one table, `vim = 1` written before `font_size =
// "x"`, the first one in the text is reported.
TEST(AppSettingsForms, TomlReaderFailuresNameTheValueAndItsPath) {
  const Bad cases[] = {
      {"editor = \"source\"", "invalid type: string \"source\", expected struct EditorSettings", "editor"},
      {"[editor]\nfont_size = 300", "invalid value: integer `300`, expected u8", "editor.font_size"},
      {"[editor]\nfont_size = 16.0", "invalid type: floating point `16.0`, expected u8", "editor.font_size"},
      {"[editor]\ndefault_view = \"Source\"", "unknown variant `Source`, expected `visual` or `source`",
       "editor.default_view"},
      {"[editor]\ndefault_view = 1", "wanted string or table", "editor.default_view"},
      {"[editor]\ndefault_view = {}", "wanted exactly 1 element, found 0 elements", "editor.default_view"},
      {"[editor]\nvim = 1\nfont_size = \"x\"", "invalid type: integer `1`, expected a boolean", "editor.vim"},
      {"[editor.blocks]\ngrip = \"no\"", "invalid type: string \"no\", expected a boolean", "editor.blocks.grip"},
      {"[git]\nauto_commit_minutes = 1.5", "invalid type: floating point `1.5`, expected i64",
       "git.auto_commit_minutes"},
      {"git = true", "invalid type: boolean `true`, expected struct GitSettings", "git"},
      {"[assistant]\nactive = 5", "invalid type: integer `5`, expected a string", "assistant.active"},
      {"[assistant]\nconnections = {}", "invalid type: map, expected a sequence", "assistant.connections"},
      {"[assistant.plugin_tools]\ncalendar = \"x\"", "invalid type: string \"x\", expected a boolean",
       "assistant.plugin_tools.calendar"},
      {"assistant = 3", "invalid type: integer `3`, expected struct AssistantSettings", "assistant"},
      {"plugins = \"x\"", "invalid type: string \"x\", expected struct PluginSettings", "plugins"},
      {"[plugins]\nenabled = [1]", "invalid type: integer `1`, expected a string", "plugins.enabled"},
      {"[plugins]\napproved = []", "invalid type: sequence, expected a map", "plugins.approved"},
      {"[plugins.approved]\nx = [\"Editor\"]",
       "unknown variant `Editor`, expected one of `vault.read`, `vault.write`, `editor`", "plugins.approved.x"},
      {"[plugins.approved]\nx = [\"openai\"]",
       "unknown variant `openai`, expected one of `vault.read`, `vault.write`, `editor`", "plugins.approved.x"},
      {"[plugins.approved]\nx = \"editor\"", "invalid type: string \"editor\", expected a sequence",
       "plugins.approved.x"},
      {"[plugins.approved]\nx = [1]", "wanted string or table", "plugins.approved.x"},
      {"grammars = \"x\"", "invalid type: string \"x\", expected a sequence", "grammars"},
      {"grammars = [1]", "invalid type: integer `1`, expected struct GrammarInfo", "grammars"},
      {"grammars = [{id = \"a\", size = -1}]", "invalid value: integer `-1`, expected u64", "grammars.size"},
      {"grammars = [{size = 1.5}]", "invalid type: floating point `1.5`, expected u64", "grammars.size"},
      {"recent_vaults = [\"a\", 1]", "invalid type: integer `1`, expected a string", "recent_vaults"},
      {"hotkeys.note.save = \"x\"", "invalid type: map, expected a string", "hotkeys.note"},
  };
  for (const auto& c : cases) {
    auto r = from_toml_text(c.input);
    // A wrongly accepted input ends the test here, since there would be no error to inspect; a
    // wrong message or path lets the remaining cases run.
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().message, c.message) << c.input;
    EXPECT_EQ(r.error().dotted_path(), c.path) << c.input;
  }
}

// A section given as an array may not have more items than the record has fields: two for `git`,
// which takes one, or seven for a grammar, which takes six. The message gives the full length
// found. Of two bad editor fields, `font_size` is reported although `vim` comes first in the text,
// the opposite of the TOML case.
TEST(AppSettingsForms, JsonReaderFailures) {
  const Bad cases[] = {
      {R"({"git":[15,1]})", "invalid length 2, expected fewer elements in array", ""},
      {R"({"editor":{"blocks":[true,true,true,false]}})", "invalid length 4, expected fewer elements in array", ""},
      {R"({"assistant":[[],"",  "", "", true, false, false, {}, 1]})",
       "invalid length 9, expected fewer elements in array", ""},
      {R"({"plugins":[[],{},[],1]})", "invalid length 4, expected fewer elements in array", ""},
      {R"({"grammars":[["a","b","c",1,"d",2,"e"]]})", "invalid length 7, expected fewer elements in array", ""},
      {R"({"git":{"auto_commit_minutes":9223372036854775808}})",
       "invalid value: integer `9223372036854775808`, expected i64", ""},
      {R"({"editor":{"vim":1,"font_size":"x"}})", "invalid type: string \"x\", expected u8", ""},
      {R"({"editor":{"default_view":{}}})", "invalid value: map, expected map with a single key", ""},
      {R"({"editor":{"default_view":3}})", "invalid type: integer `3`, expected string or map", ""},
      {R"({"plugins":{"approved":{"x":[5]}}})", "invalid type: integer `5`, expected string or map", ""},
      {R"({"assistant":null})", "invalid type: null, expected struct AssistantSettings", ""},
      {R"({"assistant":{"command":null}})", "invalid type: null, expected a string", ""},
      {R"({"grammars":[null]})", "invalid type: null, expected struct GrammarInfo", ""},
  };
  for (const auto& c : cases) {
    auto r = from_json_text(c.input);
    ASSERT_FALSE(r) << c.input;
    // Only the message is compared; the empty paths in the table are not looked at.
    EXPECT_EQ(r.error().message, c.message) << c.input;
  }
}

TEST(AppSettingsForms, PositionalFormsFillFieldsInDeclarationOrder) {
  // An array stands for a section by position, so `[15]` sets the first field. Reordering the
  // fields of a settings struct would silently change what such input means.
  auto git = from_toml_text("git = [15]");
  ASSERT_TRUE(git);
  EXPECT_EQ(git->git.auto_commit_minutes, 15);
  EXPECT_EQ(from_toml_text("git = [15, 1]")->git.auto_commit_minutes, 15);  // TOML ignores extras

  // Two items fill `connections` and `active`. The remaining fields keep their defaults, which is
  // why `review_writes` is still true.
  auto assistant = from_toml_text("assistant = [[], \"main\"]");
  ASSERT_TRUE(assistant);
  EXPECT_EQ(assistant->assistant.active, "main");
  EXPECT_TRUE(assistant->assistant.review_writes);

  // Only `grip` is given. The two switches after it stay on, so a short array does not turn the
  // rest off.
  auto blocks = from_toml_text("[editor]\nblocks = [false]");
  ASSERT_TRUE(blocks);
  EXPECT_FALSE(blocks->editor.blocks.grip);
  EXPECT_TRUE(blocks->editor.blocks.toolbar);
  EXPECT_TRUE(blocks->editor.blocks.slash_preview);

  auto grammar = from_toml_text("grammars = [[\"rust\", \"rust.sublime-syntax\"]]");
  ASSERT_TRUE(grammar);
  // The four values not given become empty texts and zeros.
  EXPECT_EQ(grammar->grammars, (std::vector<GrammarInfo>{{"rust", "rust.sublime-syntax", "", 0, "", 0}}));

  // The empty table in the middle holds the place of `approved`; without it the third list would
  // not land in `core_disabled`.
  auto plugins = from_toml_text("plugins = [[\"x\"], {}, [\"calendar\"]]");
  ASSERT_TRUE(plugins);
  EXPECT_EQ(plugins->plugins.enabled, std::set<std::string>{"x"});
  EXPECT_EQ(plugins->plugins.core_disabled, std::set<std::string>{"calendar"});

  // JSON accepts short arrays too: view and font size are read, and `readable_line_length` keeps
  // its default of true.
  auto editor = from_json_text(R"({"editor":["source",12]})");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->editor.default_view, engine::prefs::editor_settings::ViewDefault::Source);
  EXPECT_EQ(editor->editor.font_size, 12);
  EXPECT_TRUE(editor->editor.readable_line_length);
}

TEST(AppSettingsForms, SingleKeyEnumerationFormsAndUnknownKeys) {
  // A variant may also be written as a table with the variant name as its single key. In TOML its
  // content is an empty table, in JSON a null. Both `default_view` and a permission inside a list
  // accept this.
  auto toml = from_toml_text("[editor]\ndefault_view = { source = {} }\n[plugins.approved]\np = [{ editor = {} }]\n");
  ASSERT_TRUE(toml) << toml.error().message;
  EXPECT_EQ(toml->editor.default_view, engine::prefs::editor_settings::ViewDefault::Source);
  EXPECT_EQ(toml->plugins.approved.at("p"), std::vector<Permission>{Permission::Editor});

  // `extra` and `sha256` are unknown and skipped without harm to their neighbours. `ALLOW_WRITE`
  // is unknown as well because of its case, so `allow_write` stays false.
  auto j = from_json_text(R"({"editor":{"default_view":{"source":null},"blocks":{"grip":false,"extra":1}},
                              "grammars":[{"id":"a","sha256":"x"}],"assistant":{"ALLOW_WRITE":true}})");
  ASSERT_TRUE(j) << j.error().message;
  EXPECT_EQ(j->editor.default_view, engine::prefs::editor_settings::ViewDefault::Source);
  EXPECT_FALSE(j->editor.blocks.grip);
  EXPECT_TRUE(j->editor.blocks.toolbar);
  EXPECT_EQ(j->grammars[0].id, "a");
  EXPECT_FALSE(j->assistant.allow_write);
}

TEST(AppSettingsForms, ConnectionsReadAndWriteEveryKey) {
  auto r = from_toml_text(
      "[assistant]\nconnections = [{id = \"o\", name = \"O\", kind = \"openai\", base_url = \"https://x.test/v1\", "
      "model = \"m\", env = {A = \"1\"}}]\n");
  ASSERT_TRUE(r) << r.error().message;
  // Later checks read through this reference into `r`, so `r` has to stay alive and unchanged
  // until they are done.
  const auto& c = r->assistant.connections.at(0);
  EXPECT_EQ(c.kind, engine::ai::connections::ConnectionKind::Openai);
  EXPECT_EQ(c.env.at("A"), "1");
  json::Value j = c.to_json();
  // The input gave six keys, but the writer puts out all ten, so fields left at their defaults are
  // written too.
  EXPECT_EQ(j.size(), 10u);
  EXPECT_EQ(j["kind"], "openai");

  auto bad = from_toml_text("[assistant]\nconnections = [{kind = \"claude\"}]\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "unknown variant `claude`, expected `acp` or `openai`");
  // As with grammars, the path passes through the list without an index and ends at the field.
  EXPECT_EQ(bad.error().dotted_path(), "assistant.connections.kind");
  // A connection that is not a table or an array is refused by its type, before any field is
  // considered.
  auto scalar = from_toml_text("[assistant]\nconnections = [\"x\"]\n");
  EXPECT_EQ(scalar.error().message, "invalid type: string \"x\", expected struct Connection");
}

}  // namespace
