// The registry and the run sequence, against a small stand-in session.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/registry.hpp"

namespace {

// The little that a session must offer here: a read-only flag, which decides whether writing
// commands are enabled, and an error log. `runs` is raised by `echo`, so a test can tell a refused
// command from one whose handler ran.
struct TestSession {
  bool ro = false;
  int runs = 0;
  std::vector<std::string> log;
  bool read_only() const { return ro; }
  void log_error(std::string line) { log.push_back(std::move(line)); }
};

using Registry = engine::registry::Registry<TestSession>;
using Spec = engine::spec::CommandSpec<TestSession>;
using engine::error::CommandError;
using namespace engine::params;

// Hands back the params exactly as the handler got them, and the command id current during the
// call, or "" when there is none.
std::expected<json::Value, CommandError> echo(TestSession& s, const json::Value& params) {
  ++s.runs;
  json::Value out = json::Value::object();
  out["params"] = params;
  out["current"] = engine::registry::current_command_id().value_or("");
  return out;
}

std::expected<json::Value, CommandError> fails(TestSession&, const json::Value&) {
  return std::unexpected(CommandError::make("not_found", "`a.md` does not exist"));
}

// Leaves by an exception instead of an error value, which the run sequence reports differently
// from `fails`.
std::expected<json::Value, CommandError> throws(TestSession&, const json::Value&) {
  throw std::runtime_error("boom");
}

// Five commands, added out of id order so that the sorted listing can be told from insertion
// order. `folder.create` is the only one that needs a writable session.
Registry make_registry() {
  Registry r;
  auto read = Spec::make("note.read", "Read note", "Read a note", engine::commands::always<TestSession>, echo);
  read.params.push_back(param("path", ParamKind::String, true, "note path"));
  EXPECT_TRUE(r.add(std::move(read)));
  auto create = Spec::make("folder.create", "New folder", "Create a folder", engine::commands::writable<TestSession>, echo);
  EXPECT_TRUE(r.add(std::move(create)));
  auto optional = Spec::make("slash.heading2", "Heading 2", "Insert", engine::commands::always<TestSession>, echo);
  optional.params.push_back(param("n", ParamKind::Integer, false, ""));
  EXPECT_TRUE(r.add(std::move(optional).with_slash({"h2", "heading"})));
  EXPECT_TRUE(r.add(Spec::make("x.fail", "F", "F", engine::commands::always<TestSession>, fails)));
  EXPECT_TRUE(r.add(Spec::make("x.throw", "T", "T", engine::commands::always<TestSession>, throws)));
  return r;
}

// Flattens an outcome to one string, "ok" or "code: message", so a single comparison covers both
// the code and the text.
template <typename T>
std::string failure(const std::expected<T, engine::error::Error>& r) {
  return r ? "ok" : std::string(r.error().code()) + ": " + r.error().message();
}

}  // namespace

TEST(Registry, AddRefusals) {
  Registry r = make_registry();
  EXPECT_EQ(failure(r.add(Spec::make("note.read", "", "", engine::commands::always<TestSession>, echo))),
            "duplicate: command `note.read` is already registered");
  // The capital `B` is outside the allowed set.
  EXPECT_EQ(failure(r.add(Spec::make("Bad", "", "", engine::commands::always<TestSession>, echo))),
            "invalid_id: invalid command id `Bad`: id may only use [a-z0-9._-]");
  // Neither refused command was stored.
  EXPECT_EQ(r.size(), 5u);
  // The first listed is in byte order of ids.
  TestSession s;
  auto list = r.list(s);
  ASSERT_EQ(list.size(), 5u);
  // It was added second, after `note.read`, yet comes first.
  EXPECT_EQ(list.front().id, "folder.create");
  EXPECT_TRUE(list.front().enabled);
  s.ro = true;
  // Whether a command is enabled is worked out at each listing from the session passed in; the
  // registry itself did not change.
  EXPECT_FALSE(r.list(s).front().enabled);
}

TEST(Registry, FullRegistryReportsDuplicateFirst) {
  Registry r;
  // Ids `c0` to `c9999` fill the registry to exactly its limit.
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(r.add(Spec::make("c" + std::to_string(i), "", "", engine::commands::always<TestSession>, echo)));
  }
  auto full = r.add(Spec::make("another", "", "", engine::commands::always<TestSession>, echo));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "command registry is full (10000 commands)");
  // A full registry shares the `duplicate` code with a repeated id, so only the message tells the
  // two apart.
  EXPECT_EQ(full.error().code(), "duplicate");
  // Both reasons to refuse hold here: the registry is full and `c5` is taken.
  auto dup = r.add(Spec::make("c5", "", "", engine::commands::always<TestSession>, echo));
  EXPECT_EQ(dup.error().kind, engine::error::Kind::Duplicate);
}

TEST(RunSequence, Outcomes) {
  Registry r = make_registry();
  TestSession s;
  EXPECT_EQ(failure(r.run(s, "nope", nullptr)), "unknown_command: unknown command `nope`");
  EXPECT_FALSE(engine::registry::current_command_id());

  EXPECT_EQ(failure(r.run(s, "note.read", json::Value::parse("[1,2]"))),
            "invalid_params: invalid params for `note.read`: params must be a JSON object or null, found array");
  // Null is accepted as params, but required parameters are still checked, so it fails here while
  // the command with only an optional one runs below.
  EXPECT_EQ(failure(r.run(s, "note.read", nullptr)),
            "invalid_params: invalid params for `note.read`: missing required parameter `path`");

  auto ok = r.run(s, "slash.heading2", nullptr);
  ASSERT_TRUE(ok);
  EXPECT_TRUE((*ok)["params"].is_null());  // null reaches the handler as null
  EXPECT_EQ((*ok)["current"], "slash.heading2");
  // The id is set only while the handler runs.
  EXPECT_FALSE(engine::registry::current_command_id());

  s.ro = true;
  int before = s.runs;
  EXPECT_EQ(failure(r.run(s, "folder.create", nullptr)), "disabled: command `folder.create` is disabled");
  // The refusal came before the handler: the count has not moved.
  EXPECT_EQ(s.runs, before);

  // The handler's own code and message are wrapped inside `command_failed`, so callers see that
  // code and not `not_found`.
  EXPECT_EQ(failure(r.run(s, "x.fail", nullptr)),
            "command_failed: command `x.fail` failed: not_found: `a.md` does not exist");
  EXPECT_EQ(failure(r.run(s, "x.throw", nullptr)), "panicked: command `x.throw` panicked");
  // One line in total: the refusals and the returned error above logged nothing. The text `boom`
  // goes to the log and is kept out of the caller's message.
  ASSERT_EQ(s.log.size(), 1u);
  EXPECT_EQ(s.log[0], "command `x.throw` panicked: boom");
  // The id is cleared even when the handler leaves by an exception.
  EXPECT_FALSE(engine::registry::current_command_id());
  // The session is still read-only, but `note.read` is always enabled, and the registry keeps
  // working after the throw.
  EXPECT_TRUE(r.run(s, "note.read", json::Value::parse(R"({"path":"a.md"})")));
}

TEST(RunSequence, SizeCheckComesBeforeTheShapeCheck) {
  Registry r = make_registry();
  TestSession s;
  json::Value big = json::Value::array();
  // An array this long breaks two rules, the node limit and the demand for an object. The message
  // shows which is checked first.
  for (int i = 0; i < 100001; ++i) big.push_back(0);
  EXPECT_EQ(failure(r.run(s, "note.read", big)),
            "invalid_params: invalid params for `note.read`: params hold more than 100000 nodes");
}

TEST(RunSequence, ComposedCallsAreHeldToDepthAndValuesButNotToTheByteCap) {
  Registry r = make_registry();
  TestSession s;
  json::Value note = json::Value::object();
  // 5 << 20 is 5242880 bytes, above the cap of 4194304, yet the object holds just one string, far
  // below the node limit.
  note["path"] = std::string(5 << 20, 'a');
  // The size in the message is the cap plus one, a lower bound and not the real length.
  EXPECT_EQ(failure(r.run(s, "note.read", note)),
            "params_too_large: params for `note.read` are at least 4194305 bytes, the cap is 4194304");
  // The same params pass once their origin is `Composed`: the byte cap does not apply to it, while
  // the node limit below still does.
  EXPECT_EQ(failure(r.run(s, "note.read", note, engine::size::Origin::Composed)), "ok");
  json::Value big = json::Value::array();
  for (int i = 0; i < 100001; ++i) big.push_back(0);
  EXPECT_EQ(failure(r.run(s, "note.read", big, engine::size::Origin::Composed)),
            "invalid_params: invalid params for `note.read`: params hold more than 100000 nodes");
}

TEST(CommandInfo, JsonForm) {
  Registry r = make_registry();
  TestSession s;
  auto list = r.list(s);
  auto v = engine::info::to_json(list);
  // Index 1 because the listing is sorted: `folder.create` takes index 0.
  const auto& read = v[1];
  EXPECT_EQ(read["id"], "note.read");
  EXPECT_EQ(read["params"][0]["kind"], "string");
  EXPECT_EQ(read["params"][0]["required"], true);
  EXPECT_TRUE(read["shortcut"].is_null());
  EXPECT_EQ(read["menu_path"], json::Value::array());
}

TEST(CommandInfo, ReadingTheJsonForm) {
  // Reads one parameter and renders it as name/kind/req or opt/doc, or as "error: " and the
  // reason, so results and failures compare as strings.
  auto read_param = [](std::string_view text) {
    engine::params::ParamSpec spec;
    auto r = json::read_text(text, 64, [&](const json::View& v) { return engine::params::read(v, spec); });
    return r ? spec.name + "/" + std::string(kind_json_word(spec.kind)) + "/" + (spec.required ? "req" : "opt") + "/" + spec.doc
             : "error: " + r.error().text();
  };
  // The unknown key `extra` is ignored.
  EXPECT_EQ(read_param(R"({"name":"path","kind":"string","required":true,"doc":"d","extra":1})"), "path/string/req/d");
  // A plain array is read by position: name, kind, required, doc. The empty doc leaves the
  // trailing slash.
  EXPECT_EQ(read_param(R"(["n","integer",false,""])"), "n/integer/opt/");
  // An empty doc is fine but an absent one is an error.
  EXPECT_TRUE(read_param(R"({"name":"p","kind":"string","required":true})").starts_with("error: missing field `doc`"));
  // A repeated key is refused; neither value wins.
  EXPECT_TRUE(read_param(R"({"name":"p","name":"q","kind":"string","required":true,"doc":""})")
                  .starts_with("error: duplicate field `name`"));

  Registry r = make_registry();
  TestSession s;
  // Round trip through text: writer and reader have to agree on the form, or the list read back
  // differs from the one written.
  auto text = json::write_compact(engine::info::to_json(r.list(s)));
  ASSERT_TRUE(text);
  std::vector<engine::info::CommandInfo> back;
  auto read = json::read_text(*text, 64, [&](const json::View& v) { return json::read(v, back); });
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(back, r.list(s));
}
