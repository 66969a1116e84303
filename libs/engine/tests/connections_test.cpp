// Agent connection records: the readers' forms and the checks at their
// bounds.
#include "engine/ai/connections.hpp"

#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "engine/prefs/app_settings.hpp"
#include "tomldoc/document.hpp"

namespace {

using engine::ai::connections::Connection;
using engine::ai::connections::ConnectionKind;
using engine::prefs::app_settings::AppSettings;
using engine::prefs::app_settings::AssistantSettings;

// Parses the text and reads settings from it. Text that is not valid TOML is recorded as a failure
// here and then returns default settings, which count as success, so a mistyped literal in a
// refusal case cannot pass for a refusal by the reader.
std::expected<AppSettings, json::ReadError> toml(const std::string& text) {
  auto doc = tomldoc::parse(text);
  EXPECT_TRUE(doc) << text;
  if (!doc) return AppSettings{};
  return AppSettings::from_toml(*doc);
}

// A record that passes every check, used as the base that each case spoils in one place. It leaves
// `kind` at its default and sets neither `base_url` nor `model`.
Connection acp() {
  Connection c;
  c.id = "main";
  c.name = "Main";
  c.command = "agent --acp";
  return c;
}

Connection openai() {
  Connection c;
  c.id = "svc";
  c.name = "Service";
  c.kind = ConnectionKind::Openai;
  c.base_url = "https://models.test";
  c.model = "m";
  return c;
}

// Folds the result into one string, empty for a pass, so that a case table can hold passes and
// refusals in the same column.
std::string check(const Connection& c) {
  auto r = c.validate();
  return r ? "" : r.error().message();
}

// One message covers three failures: empty, too long and control characters. A match therefore
// shows which field and limit were reported, not which of the three was hit, so each case must
// break just one.
std::string text_rule(std::string_view field, std::size_t max) {
  return fmt::format("settings: connection {} is empty, exceeds {} bytes or contains control characters", field, max);
}

TEST(Connections, ReadersTakeEveryForm) {
  // The second entry is positional: its fifth value is read back as `env` and its eighth as
  // `model`, so the order of the values is part of the stored format.
  auto r = toml(
      "[assistant]\nconnections = [{id = \"a\", name = \"A\", command = \"x\"},"
      " [\"b\", \"B\", \"openai\", \"\", {K = \"v\"}, \"\", \"https://h\", \"m\"],"
      " {id = \"c\", kind = {openai = {}}}]\n");
  ASSERT_TRUE(r) << r.error().message;
  const auto& list = r->assistant.connections;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].kind, ConnectionKind::Acp);  // no `kind`: acp
  EXPECT_EQ(list[1].env.at("K"), "v");
  EXPECT_EQ(list[1].model, "m");
  EXPECT_EQ(list[1].system_prompt, "");  // missing trailing values take defaults
  EXPECT_EQ(list[2].kind, ConnectionKind::Openai);

  // JSON can write the tagged form with a null payload, `{"acp":null}`. TOML has no null, so the
  // text above uses an empty table instead.
  auto j = AppSettings::from_json(json::Value::parse(R"({"assistant":{"connections":[{"id":"j","kind":{"acp":null}}]}})"));
  ASSERT_TRUE(j) << j.error().message;
  EXPECT_EQ(j->assistant.connections.at(0).kind, ConnectionKind::Acp);

  // In order: a tagged kind with no tag, one with two tags, a kind in the wrong case, an
  // environment value that is not a string, and a list that is not an array.
  for (const char* bad : {"[assistant]\nconnections = [{kind = {}}]\n",
                          "[assistant]\nconnections = [{kind = {acp = {}, openai = {}}}]\n",
                          "[assistant]\nconnections = [{kind = \"ACP\"}]\n",
                          "[assistant]\nconnections = [{env = {K = 1}}]\n", "[assistant]\nconnections = 3\n"}) {
    EXPECT_FALSE(toml(bad)) << bad;
  }
}

TEST(Connections, RecordChecksAtTheirBounds) {
  const std::string e2(64, 'a');
  std::string accent;  // 64 characters, 128 bytes
  // Each pass adds the two bytes of one accented letter, so 64 passes give 128 bytes, exactly the
  // limit for a name. Adding "e" later makes 129 bytes but only 65 characters, which shows that
  // the limit counts bytes.
  for (int i = 0; i < 64; ++i) accent += "\xc3\xa9";
  struct Case {
    std::function<void(Connection&)> change;
    std::string message;  // empty: passes
  };
  // Limits are tested in pairs, the last accepted size and the first refused one, such as 32768
  // and 32769 bytes for the prompt. A name of spaces alone counts as empty, and a newline or tab
  // is a control character even in the prompt. An empty `api_key_env` or environment value passes,
  // but environment keys must be proper names, so a trailing space is refused.
  const Case cases[] = {
      {[](Connection& c) { c.command = ""; }, text_rule("command", 4096)},
      {[](Connection& c) { c.name = "   "; }, text_rule("name", 128)},
      {[](Connection& c) { c.id = " main"; },
       "settings: connection id must contain only ASCII letters, digits, '-', '_' or '.'"},
      {[](Connection& c) { c.system_prompt = "line\nbreak"; }, text_rule("system_prompt", 32768)},
      {[](Connection& c) { c.system_prompt = "tab\there"; }, text_rule("system_prompt", 32768)},
      {[&](Connection& c) { c.id = e2; }, ""},
      {[&](Connection& c) { c.id = e2 + "a"; }, text_rule("id", 64)},
      {[](Connection& c) { c.system_prompt = std::string(32768, 'p'); }, ""},
      {[](Connection& c) { c.system_prompt = std::string(32769, 'p'); }, text_rule("system_prompt", 32768)},
      {[&](Connection& c) { c.name = accent; }, ""},
      {[&](Connection& c) { c.name = accent + "e"; }, text_rule("name", 128)},
      {[](Connection& c) { c.api_key_env = "_KEY2"; }, ""},
      {[](Connection& c) { c.api_key_env = "2KEY"; }, "settings: api_key_env must name an environment variable"},
      {[](Connection& c) { c.api_key_env = "MY-KEY"; }, "settings: api_key_env must name an environment variable"},
      {[](Connection& c) { c.api_key_env = ""; }, ""},
      {[](Connection& c) { c.env = {{"EMPTY", ""}}; }, ""},
      {[](Connection& c) { c.env = {{"NAME ", "v"}}; },
       "settings: connection environment keys must name environment variables"},
      {[](Connection& c) {
         for (int i = 0; i < 64; ++i) c.env[fmt::format("V{}", i)] = "x";
       },
       ""},
      {[](Connection& c) {
         // Keys V0 to V64 make 65 entries, one more than the case above.
         for (int i = 0; i < 65; ++i) c.env[fmt::format("V{}", i)] = "x";
       },
       "settings: connection has too many environment variables"},
      // acp takes any base_url that passes the text rule.
      {[](Connection& c) { c.base_url = "ftp://x?y"; }, ""},
  };
  for (const auto& c : cases) {
    // Every case starts from a new record, so one change cannot carry over into the next.
    Connection conn = acp();
    c.change(conn);
    EXPECT_EQ(check(conn), c.message) << c.message;
  }
  // An openai connection needs no command.
  EXPECT_EQ(check(openai()), "");
}

TEST(Connections, ServiceAddresses) {
  const std::string bad_url = "settings: base_url must be an HTTP or HTTPS URL without credentials, query or fragment";
  struct Case {
    const char* url;
    bool ok;
  };
  // A port and a path are accepted. The scheme must be in lower case, and the host may not be
  // empty, with or without a path after it. The last case holds the two UTF-8 bytes of a no-break
  // space, which is refused like the plain space before it.
  const Case cases[] = {
      {"https://models.test", true},      {"https://models.test/v1/chat", true}, {"http://127.0.0.1:8080/", true},
      {"https://", false},                {"https:///v1", false},               {"ftp://models.test", false},
      {"HTTPS://models.test", false},     {"https://user@models.test", false},  {"https://models.test/?q=1", false},
      {"https://models.test/#top", false}, {"https://models.test\\x", false},   {"https://models .test", false},
      {"https://models.test/\xc2\xa0", false},
  };
  for (const auto& c : cases) {
    Connection conn = openai();
    conn.base_url = c.url;
    EXPECT_EQ(check(conn), c.ok ? "" : bad_url) << c.url;
  }
  // An openai record must name a model, while the acp base record passes without one.
  Connection no_model = openai();
  no_model.model = "";
  EXPECT_EQ(check(no_model), text_rule("model", 256));
}

TEST(Connections, TheList) {
  struct Case {
    std::vector<Connection> list;
    std::string active;
    std::string message;
  };
  Connection upper = acp();
  upper.id = "MAIN";
  // The id stays "main", so this record also duplicates the first one in its case below. The name
  // error is still the one expected, so a record's own checks come before the comparison of ids.
  Connection broken = acp();
  broken.name = "";
  // The duplicates in the fourth case have another record between them, so comparing neighbours
  // would not be enough. "Main" is the name of the saved record but not its id, which shows that
  // `active` is matched against ids, with case. The last value breaks the text rule, and that is
  // reported instead of the failed lookup.
  const Case cases[] = {
      {{}, "", ""},
      {{}, "main", "settings: assistant.active does not name a saved connection"},
      {{acp(), upper}, "MAIN", ""},  // ids differing in case are distinct
      {{acp(), openai(), acp()}, "", "settings: assistant connection ids must be unique"},
      // A failing record is reported before a later duplicate.
      {{acp(), broken, acp()}, "", text_rule("name", 128)},
      {{acp()}, "Main", "settings: assistant.active does not name a saved connection"},
      {{acp()}, "ma\x01", text_rule("active", 64)},
  };
  for (const auto& c : cases) {
    AssistantSettings a;
    a.connections = c.list;
    a.active = c.active;
    auto r = a.validate_connections();
    EXPECT_EQ(r ? "" : r.error().message(), c.message) << c.active;
  }
}

}  // namespace
