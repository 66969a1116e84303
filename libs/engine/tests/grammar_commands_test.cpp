// The grammar commands through the registry on a real session, with the
// downloads answered by a fake transport.
#include <gtest/gtest.h>

#include <map>

#include "command_runner.hpp"
#include "grammars/grammars.hpp"
#include "scratch.hpp"
#include "syntax/load.hpp"
#include "syntax/validate.hpp"
#include "vault_fixture.hpp"

namespace {

using engine::error::CommandError;
using syntax::error::Error;

// Answers links from a table and remembers what was asked.
class TableTransport final : public syntax::fetch::Transport {
 public:
  void debug_name(std::ostream& out) const override { out << "Table"; }
  std::expected<std::string, Error> get(std::string_view url, std::size_t max_bytes) override {
    // Recorded before the lookup, so failed requests are in the list too and an empty list proves
    // that nothing was requested.
    asked.emplace_back(url);
    if (auto it = answers.find(std::string(url)); it != answers.end()) {
      // The fake applies the caller's size limit itself, because it already holds the whole body:
      // a body of exactly `max_bytes` passes and one byte more is refused.
      if (it->second && it->second->size() > max_bytes) return std::unexpected(Error::too_large(max_bytes));
      return it->second;
    }
    // A link missing from the table fails like a page that is not there: 22 is curl's exit code
    // for an HTTP error status when it is told to fail on one.
    return std::unexpected(Error::download_failed("curl exited with 22"));
  }
  // Maps a link to a body or to an error, so a test can also plan a failure such as being offline.
  std::map<std::string, std::expected<std::string, Error>> answers;
  std::vector<std::string> asked;
};

// A small valid grammar. Its pattern `(a+)+b` matches `ab` at once but backtracks exponentially on
// a long run of `a` without a `b`, which the registry test uses to make a sample fail.
std::string grammar_text(std::string name) {
  return "%YAML 1.2\n---\nname: " + name + "\nscope: source.mine\nfile_extensions: [mine]\ncontexts:\n  main:\n"
         "    - match: '(a+)+b'\n";
}

const std::string kBase(engine::grammars::kRegistryBase);

// Two scratch folders are in play: `vault` holds the notes and `config` stands in for the settings
// folder, where grammar files and their records go. `run` is declared after `session` and is
// therefore destroyed before it.
class GrammarCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    session.emplace(vault.open());
    session->settings_dir = config.root();
    // The session takes ownership of the transport. The raw pointer kept here lets a test plan
    // answers and read the requests, and is valid as long as the session holds that transport.
    auto t = std::make_unique<TableTransport>();
    transport = t.get();
    session->grammar_transport = std::move(t);
    run.emplace(*session);
  }
  // Publishes a registry index with these entries, replacing the one before.
  void index(const json::Value& entries) { transport->answers[kBase + "index.json"] = json::Value{{"grammars", entries}}.dump(); }
  std::filesystem::path grammar_file(const std::string& id) { return config.root() / "grammars" / (id + ".sublime-syntax"); }
  json::Value records() { return run->ok("grammar.info")["installed"]; }

  fixture::TempVault vault;
  fixture::TempVault config;
  std::optional<engine::vault::session::Session> session;
  TableTransport* transport = nullptr;
  std::optional<fixture::Runner> run;
};

TEST_F(GrammarCommands, InfoAnswersForLabels) {
  // Without a label the answer still has the `label` key, set to null.
  EXPECT_EQ(run->ok("grammar.info"), (json::Value{{"installed", json::Value::array()}, {"label", nullptr}}));
  EXPECT_EQ(run->registry.run(*session, "grammar.info", {{"label", 7}}).error().code(), "invalid_params");
  // An unknown label is neither bundled nor installed, but a close known name is suggested.
  EXPECT_EQ(run->ok("grammar.info", {{"label", "pyhton"}})["label"],
            (json::Value{{"bundled", false}, {"installed", false}, {"label", "pyhton"}, {"suggestion", "python"}}));
  // Spaces and case are ignored in the lookup, while the label comes back exactly as it was given.
  // A label that is found gets no suggestion.
  EXPECT_EQ(run->ok("grammar.info", {{"label", "  TOML "}})["label"],
            (json::Value{{"bundled", true}, {"installed", false}, {"label", "  TOML "}, {"suggestion", nullptr}}));
}

TEST_F(GrammarCommands, InstallTextSavesRecordsAndRemoves) {
  auto saved = run->ok("grammar.install_text", {{"id", "mine"}, {"text", grammar_text("Mine")}});
  // With no license given the field is an empty string, and `size` counts the bytes of the text.
  EXPECT_EQ(saved, (json::Value{{"id", "mine"}, {"license", ""}, {"name", "Mine"}, {"size", grammar_text("Mine").size()}}));
  EXPECT_EQ(scratch::read(grammar_file("mine")), grammar_text("Mine"));
  auto listed = records();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "Mine");
  // The exact time cannot be known here, so a lower bound is enough to rule out a missing or zero
  // clock value.
  EXPECT_GT(listed[0]["installed_at"].get<std::uint64_t>(), 1700000000u);
  EXPECT_EQ(run->ok("grammar.info", {{"label", " MINE"}})["label"]["installed"], true);
  EXPECT_EQ(run->ok("grammar.info", {{"label", " MINE"}})["label"]["bundled"], false);
  // The rebuilt set knows it by its id, name and extension.
  auto set = syntax::load::current();
  ASSERT_NE(set->find("mine"), nullptr);
  EXPECT_EQ(set->find("mine")->name, "Mine");

  EXPECT_EQ(run->ok("grammar.remove", {{"id", "mine"}}), (json::Value{{"id", "mine"}, {"removed", true}}));
  EXPECT_FALSE(std::filesystem::exists(grammar_file("mine")));
  EXPECT_EQ(records().size(), 0u);
  // Asked for afresh, because `set` was fetched before the removal.
  EXPECT_EQ(syntax::load::current()->find("mine"), nullptr);
  // Removing it a second time is an error and does not pass silently.
  EXPECT_EQ(run->failed("grammar.remove", {{"id", "mine"}}), (CommandError{"not_found", "grammar `mine` is not installed"}));
}

TEST_F(GrammarCommands, RefusalsWriteNothing) {
  // Shared by the first three cases: a capital letter, an underscore, and 33 characters, one over
  // the limit.
  const CommandError bad_id{"invalid_params", "`id` is lowercase letters, digits and `-`, at most 32 characters"};
  // The first bad text is JSON behind a leading space, so the format check looks past leading
  // blanks. The second is readable but has no `scope`. The two links fail on their scheme and on
  // their host.
  struct Case {
    std::string command;
    json::Value params;
    CommandError error;
  } cases[] = {
      {"grammar.install", {{"id", "Mine"}}, bad_id},
      {"grammar.install", {{"id", "my_lang"}}, bad_id},
      {"grammar.install", {{"id", std::string(33, 'a')}}, bad_id},
      {"grammar.install_text", {{"id", "mine"}, {"text", " {\"name\": 1}"}},
       {"grammar_refused", "only .sublime-syntax grammars are supported"}},
      {"grammar.install_text", {{"id", "mine"}, {"text", "name: X\n"}},
       {"grammar_refused", "not a valid grammar: the grammar has no `scope`"}},
      {"grammar.install", {{"id", "mine"}, {"url", "http://example.org/x.sublime-syntax"}},
       {"grammar_refused", "bad grammar link: only https links are allowed"}},
      {"grammar.install", {{"id", "mine"}, {"url", "https://localhost/x"}},
       {"grammar_refused", "bad grammar link: localhost is not allowed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run->failed(c.command, c.params), c.error) << c.params.dump();
  // A missing `text` is also a parameter error; the wording is left open here.
  EXPECT_EQ(run->registry.run(*session, "grammar.install_text", {{"id", "mine"}}).error().code(), "invalid_params");
  // The bad ids and bad links were turned down before any download was tried.
  EXPECT_TRUE(transport->asked.empty());
  // Not even the empty folder is created by a refused install.
  EXPECT_FALSE(std::filesystem::exists(config.root() / "grammars"));
  EXPECT_EQ(records().size(), 0u);
}

TEST_F(GrammarCommands, InstallFromALink) {
  const std::string url = "https://example.org/g/mine.sublime-syntax";
  transport->answers[url] = grammar_text("Linked");
  // The name comes from the grammar's own text and not from the id `linked`.
  EXPECT_EQ(run->ok("grammar.install", {{"id", "linked"}, {"url", url}})["name"], "Linked");
  EXPECT_EQ(transport->asked, (std::vector<std::string>{url}));
  // The same link now fails as offline, to show that the transport's error reaches the caller with
  // its own code.
  transport->answers[url] = std::unexpected(Error::offline());
  EXPECT_EQ(run->failed("grammar.install", {{"id", "other"}, {"url", url}}),
            (CommandError{"offline", "offline or host unreachable"}));
  // With the `2` appended the link is not in the table, so the transport gives its default
  // failure.
  EXPECT_EQ(run->failed("grammar.install", {{"id", "other"}, {"url", url + "2"}}),
            (CommandError{"download_failed", "download failed: curl exited with 22"}));
}

TEST_F(GrammarCommands, InstallFromTheRegistry) {
  const std::string text = grammar_text("Registered");
  // The checksum is computed from the same text that the transport serves, so an unchanged entry
  // passes the check.
  const std::string sum = syntax::validate::sha256_hex(text);
  transport->answers[kBase + "grammars/reg.sublime-syntax"] = text;
  // Starts from an entry that installs and applies the changes: a null removes the field and
  // another value replaces it. So `{"sha256", nullptr}` tests an entry without a checksum, and
  // `entry({})` is the good one.
  auto entry = [&](json::Value changes) {
    json::Value e{{"id", "reg"}, {"format", "sublime-syntax"}, {"file", "grammars/reg.sublime-syntax"}, {"sha256", sum},
                  {"sample", "ab\n"}, {"license", "MIT"}};
    for (auto& [k, v] : changes.items()) {
      if (v.is_null()) e.erase(k);
      else e[k] = v;
    }
    return e;
  };
  // One answer covers every bad `file` in the cases below as well as a missing checksum.
  const CommandError unsafe{"grammar_refused", "the registry entry lacks a safe `file` or a `sha256`"};
  // In `absent`, the number 7 and the entry with a numeric id are passed over without an error. In
  // `format`, a good entry follows the bad one but is not reached: the first entry with the id
  // decides. `percent` spells `..` in URL encoding. In `sample`, 40 `a`s without a `b` can be
  // split into groups in 2^39 ways, so the pattern hits the backtracking limit.
  struct Case {
    std::string name;
    json::Value entries;
    CommandError error;
  } cases[] = {
      {"absent", json::Value::array({entry({{"id", "other"}}), 7, json::Value{{"id", 1}}}),
       {"not_found", "the registry has no grammar `reg`"}},
      {"format", json::Value::array({entry({{"format", "tmLanguage"}}), entry({})}),
       {"grammar_refused", "the registry lists `reg` in a format other than sublime-syntax"}},
      {"no format", json::Value::array({entry({{"format", nullptr}})}),
       {"grammar_refused", "the registry lists `reg` in a format other than sublime-syntax"}},
      {"absolute file", json::Value::array({entry({{"file", "/etc/passwd"}})}), unsafe},
      {"dot dot", json::Value::array({entry({{"file", "a/../b"}})}), unsafe},
      {"colon", json::Value::array({entry({{"file", "https:x"}})}), unsafe},
      {"backslash", json::Value::array({entry({{"file", "a\\b"}})}), unsafe},
      {"percent", json::Value::array({entry({{"file", "%2e%2e/b"}})}), unsafe},
      {"query", json::Value::array({entry({{"file", "a?b"}})}), unsafe},
      {"fragment", json::Value::array({entry({{"file", "a#b"}})}), unsafe},
      {"file not a string", json::Value::array({entry({{"file", 3}})}), unsafe},
      {"no sha256", json::Value::array({entry({{"sha256", nullptr}})}), unsafe},
      {"checksum", json::Value::array({entry({{"sha256", std::string(64, '0')}})}),
       {"grammar_refused", "checksum does not match"}},
      {"sample", json::Value::array({entry({{"sample", std::string(40, 'a') + "\n"}})}),
       {"grammar_refused", "grammar failed on its sample: pattern `(a+)+b` passed the backtracking limit"}},
  };
  for (const auto& c : cases) {
    index(c.entries);
    EXPECT_EQ(run->failed("grammar.install", {{"id", "reg"}}), c.error) << c.name;
  }
  // The second body starts with a complete JSON object, so text after the value has to be refused
  // as well.
  for (std::string body : {"not json", "{\"grammars\": []} trailing"}) {
    transport->answers[kBase + "index.json"] = body;
    auto e = run->failed("grammar.install", {{"id", "reg"}});
    EXPECT_EQ(e.code, "grammar_refused");
    // Just the fixed start is compared, since the rest is the parser's own message.
    EXPECT_TRUE(e.message.starts_with("the registry index is not valid JSON: ")) << e.message;
  }
  // One byte over the limit, so the transport refuses it before there is any JSON to parse. The
  // message shows the limit passed along, 262144.
  transport->answers[kBase + "index.json"] = std::string(engine::grammars::kMaxIndexBytes + 1, ' ');
  EXPECT_EQ(run->failed("grammar.install", {{"id", "reg"}}),
            (CommandError{"grammar_refused", "grammar is larger than 262144 bytes"}));
  // The checksum and sample cases did download the grammar, yet nothing of it reached the disk.
  EXPECT_FALSE(std::filesystem::exists(config.root() / "grammars"));

  // Two entries share the id. The first is used, and the second, with its unsafe `file`, does no
  // harm.
  index(json::Value::array({entry({}), entry({{"file", "/never/consulted"}})}));
  // The refused cases above left their requests in the list; without this the exact comparison
  // below would fail.
  transport->asked.clear();
  EXPECT_EQ(run->ok("grammar.install", {{"id", "reg"}}),
            (json::Value{{"id", "reg"}, {"license", "MIT"}, {"name", "Registered"}, {"size", text.size()}}));
  // The index is fetched first, and then the file it names, joined to the registry's base link.
  EXPECT_EQ(transport->asked, (std::vector<std::string>{kBase + "index.json", kBase + "grammars/reg.sublime-syntax"}));
}

TEST_F(GrammarCommands, AtMost64AndReinstallsReplaceTheRecord) {
  // Fills the folder to its limit with g0 to g63, so g64 would be the 65th.
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(run->ok("grammar.install_text", {{"id", "g" + std::to_string(i)}, {"text", grammar_text("G")}}).is_object());
  }
  EXPECT_EQ(run->failed("grammar.install_text", {{"id", "g64"}, {"text", grammar_text("G")}}),
            (CommandError{"limit", "at most 64 grammars can be installed"}));
  EXPECT_FALSE(std::filesystem::exists(grammar_file("g64")));
  // Allowed although the limit is reached, because g7 is already installed and the count stays at
  // 64.
  EXPECT_EQ(run->ok("grammar.install_text", {{"id", "g7"}, {"text", grammar_text("Again")}, {"license", "BSD"}})["license"],
            "BSD");
  auto listed = records();
  ASSERT_EQ(listed.size(), 64u);
  EXPECT_EQ(listed[0]["id"], "g0");
  EXPECT_EQ(listed[1]["id"], "g1");
  EXPECT_EQ(listed[2]["id"], "g10");  // byte order
  int again = 0;
  // The comparison adds 0 or 1, so `again` counts the records with the new name. Exactly one means
  // that the old record was replaced and not joined by a second.
  for (const auto& r : listed) again += r["name"] == "Again";
  EXPECT_EQ(again, 1);
}

// When the record cannot be saved, the folder is put back: a new file goes
// away again and a reinstalled one gets its old bytes back.
TEST_F(GrammarCommands, FailedSettingsSaveKeepsFileAndRecordInStep) {
  // This install also creates config.toml, which the next lines read and change.
  ASSERT_TRUE(run->ok("grammar.install_text", {{"id", "keep"}, {"text", grammar_text("Old")}}).is_object());
  const auto settings_file = config.root() / "config.toml";
  std::string toml = scratch::read(settings_file);
  auto at = toml.find("schema_version = 1");
  ASSERT_NE(at, std::string::npos) << toml;
  // 18 is the length of `schema_version = 1`, so the whole assignment is replaced.
  toml.replace(at, 18, "schema_version = 99");  // a newer program's file: read, never written
  scratch::write(settings_file, toml);

  // The grammar itself is valid; the install fails because its record cannot be saved.
  auto failed = run->registry.run(*session, "grammar.install_text", {{"id", "keep"}, {"text", grammar_text("New")}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(scratch::read(grammar_file("keep")), grammar_text("Old"));
  // There was no earlier file for this id, so undoing the install means deleting the new one.
  ASSERT_FALSE(run->registry.run(*session, "grammar.install_text", {{"id", "fresh"}, {"text", grammar_text("F")}}));
  EXPECT_FALSE(std::filesystem::exists(grammar_file("fresh")));
  // A removal follows the same rule: if the record cannot be dropped, the file has to stay.
  ASSERT_FALSE(run->registry.run(*session, "grammar.remove", {{"id", "keep"}}));
  EXPECT_TRUE(std::filesystem::exists(grammar_file("keep")));
  EXPECT_EQ(records()[0]["name"], "Old");
}

TEST_F(GrammarCommands, ReadOnlySessionsOnlyAnswerInfo) {
  auto ro = vault.open_read_only();
  ro.settings_dir = config.root();
  fixture::Runner read_only(ro);
  for (auto id : {"grammar.install", "grammar.install_text", "grammar.remove"}) {
    // The text `t` is no valid grammar, yet the answer is `disabled`: the session's mode is
    // checked before the content.
    EXPECT_EQ(read_only.registry.run(ro, id, {{"id", "x"}, {"text", "t"}}).error().code(), "disabled") << id;
  }
  EXPECT_TRUE(read_only.ok("grammar.info").is_object());
}

TEST(GrammarFolder, FollowsTheOverrideThenTheEnvironmentThenTheDataFolder) {
  fixture::TempVault vault;
  auto s = vault.open();
  // A null old value means that the variable was not set, so it is removed again and not left
  // behind as an empty string.
  auto restore = [](const char* name, const char* old) { old ? ::setenv(name, old, 1) : ::unsetenv(name); };
  const char* env_old = std::getenv("VELLUMTIDE_CONFIG_DIR");
  const char* xdg_old = std::getenv("XDG_DATA_HOME");
  // The values are copied before the first setenv, which may invalidate the pointers. Afterwards
  // `env_old` and `xdg_old` serve only to tell whether a variable was set.
  std::string env_keep = env_old ? env_old : "", xdg_keep = xdg_old ? xdg_old : "";
  ::setenv("VELLUMTIDE_CONFIG_DIR", "", 1);
  ::setenv("XDG_DATA_HOME", "/data", 1);
  // An empty config variable counts as unset, so the data folder decides, and there the program's
  // own subfolder is added.
  EXPECT_EQ(engine::grammars::grammar_dir(s), std::filesystem::path("/data/vellumtide/grammars"));
  ::setenv("VELLUMTIDE_CONFIG_DIR", "/conf", 1);
  EXPECT_EQ(engine::grammars::grammar_dir(s), std::filesystem::path("/conf/grammars"));
  s.settings_dir = "/override";
  // Both variables are still set at this point, so the session's override wins over them.
  EXPECT_EQ(engine::grammars::grammar_dir(s), std::filesystem::path("/override/grammars"));
  restore("VELLUMTIDE_CONFIG_DIR", env_old ? env_keep.c_str() : nullptr);
  restore("XDG_DATA_HOME", xdg_old ? xdg_keep.c_str() : nullptr);
}

}  // namespace
