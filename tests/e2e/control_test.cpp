// The control channel and forwarding, against a fake application listening
// on loopback: what is sent, how replies and failures are shown, and that a
// missing or untrusted application means working locally.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "harness.hpp"
#include "json/json.hpp"

namespace fs = std::filesystem;
using e2e::FakeApp;

namespace {

// Follows the tool from reading `.vellumtide/control.json`, which gives port, token and pid,
// through connecting to exchanging one JSON object per line. The `Control` tests use `control
// ping` to bring out the faults of each stage; the `Forward` tests check which requests ordinary
// commands turn into and how the replies become their output. A `FakeApp` must stay in scope while
// the tool runs, and its handler returns the reply as pieces of bytes. Its list of requests grows
// over all runs against it. This prefix stands before faults found before a connection is tried.
const std::string kPrefix = "vellumtide-cli: control channel: no running app: ";

e2e::Run ping(const e2e::TempDir& vault, bool as_json = false) {
  std::vector<std::string> args{"--vault", vault.path().string()};
  if (as_json) args.push_back("--json");
  args.insert(args.end(), {"control", "ping"});
  return e2e::cli(args);
}

// Sets the mode after writing, so the umask has no say in it. The default leaves the file to its
// owner alone, which gets it past the permission check.
void write_control(const e2e::TempDir& vault, const std::string& text, mode_t mode = 0600) {
  vault.write(".vellumtide/control.json", text);
  ::chmod((vault.path() / ".vellumtide/control.json").c_str(), mode);
}

// Wraps a whole reply as the single piece a handler returns.
std::vector<std::string> always(const std::string& reply) { return {reply}; }

}  // namespace

TEST(Control, PingWithoutApplication) {
  e2e::TempDir vault;
  auto run = ping(vault);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "vellumtide-cli: control channel: no running app: control channel: cannot read .vellumtide/control.json: "
            "No such file or directory (os error 2)\n");
  // Ping does not fall back to a local session, so no lock file may appear.
  EXPECT_FALSE(fs::exists(vault.path() / ".vellumtide" / "lock"));
}

TEST(Control, PingSendsOneRequestAndPrintsTheAnswer) {
  e2e::TempDir vault;
  FakeApp app(vault.path(), [](const json::Value& r) {
    return always(FakeApp::ok(r, {{"app", "desk"}, {"tabs", json::Value::array()}}));
  });
  auto run = ping(vault);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "{\n  \"app\": \"desk\",\n  \"tabs\": []\n}\n");
  EXPECT_EQ(run.err, "");
  // Exactly one request goes out, with the token taken from the control file and `params` sent as
  // null, not left out.
  EXPECT_EQ(app.requests(), std::vector<std::string>{R"({"id":1,"token":"tok-123","method":"ping","params":null})"});

  // The same reply with `--json` is wrapped in an envelope; without it only the result is printed.
  auto js = ping(vault, true);
  EXPECT_EQ(js.out, "{\n  \"error\": null,\n  \"ok\": true,\n  \"result\": {\n    \"app\": \"desk\",\n    \"tabs\": []\n  }\n}\n");
}

TEST(Control, ControlFileFaults) {
  // The test's own pid belongs to a live process of this user, so the missing field is the only
  // fault in the case that uses it.
  const std::string pid = std::to_string(::getpid());
  struct Case {
    std::string text;
    mode_t mode;
    std::string message;  // after the prefix
  };
  // Columns count bytes up to the fault. In the second case 28 characters stand before the pid,
  // and the closing brace comes after its digits, hence 29 plus their number. Port 70000 is above
  // the u16 limit of 65535, and its last digit is at column 13. The last two cases are well formed
  // but writable by the group or by others. Their pid is 1, often another user's process, yet the
  // mode is what gets reported, so it is checked before the pid.
  const std::vector<Case> cases = {
      {R"({"port":1,"token":"t","pid":0,"started":1})", 0600,
       "`.vellumtide/control.json` holds pid 0, which is no longer running"},
      {R"({"port":1,"token":"t","pid":)" + pid + "}", 0600,
       "control channel: .vellumtide/control.json is malformed: missing field `started` at line 1 column " +
           std::to_string(29 + pid.size())},
      {R"({"port":70000,"token":"t","pid":1,"started":1})", 0600,
       "control channel: .vellumtide/control.json is malformed: invalid value, expected u16 for `port` at line 1 "
       "column 13"},
      // The token's bytes never show in a message, wherever they stand.
      {R"({"port":"secret-token","token":"t","pid":1,"started":1})", 0600,
       "control channel: .vellumtide/control.json is malformed: invalid type, expected u16 for `port` at line 1 "
       "column 22"},
      {R"(["secret-token"])", 0600,
       "control channel: .vellumtide/control.json is malformed: invalid type, expected u16 at line 1 column 15"},
      {R"({"port":1,"token":"secret-token","pid":1,"started":1} secret)", 0600,
       "control channel: .vellumtide/control.json is malformed: trailing characters at line 1 column 55"},
      {R"({"port":1,"token":"t","pid":1,"started":1})", 0620,
       "`.vellumtide/control.json` is not a file of this user that only this user may write"},
      {R"({"port":1,"token":"t","pid":1,"started":1})", 0602,
       "`.vellumtide/control.json` is not a file of this user that only this user may write"},
  };
  // Each case gets a new vault, so neither text nor mode carries over from the case before.
  for (const auto& c : cases) {
    e2e::TempDir vault;
    write_control(vault, c.text, c.mode);
    auto run = ping(vault);
    EXPECT_EQ(run.exit_code, 1) << c.text;
    EXPECT_EQ(run.err, kPrefix + c.message + "\n") << c.text;
    EXPECT_EQ(run.err.find("secret"), std::string::npos);
  }
}

TEST(Control, ProcessOfAnotherUserIsNotTrusted) {
  // As root, a child that gives up to `nobody` is another user's process;
  // otherwise pid 1 is.
  pid_t other = 1;
  // For root, pid 1 would count as a process of the same user, so a child with another user id is
  // needed.
  if (::geteuid() == 0) {
    other = ::fork();
    ASSERT_GE(other, 0);
    // The group is given up first, because after `setuid` the process no longer has the right to
    // change it. `_exit` ends a child that could not start `sleep` without running the test
    // program's exit handlers.
    if (other == 0) {
      if (::setgid(65534) == 0 && ::setuid(65534) == 0) ::execl("/bin/sleep", "sleep", "30", nullptr);
      ::_exit(127);
    }
    // Owned by `nobody` once it runs `sleep`.
    for (int i = 0; i < 200; ++i) {
      // Waits until `/proc` shows the new owner, for at most 200 rounds of 10 ms, or about 2
      // seconds. Without the wait the tool could look while the child still belongs to root.
      struct stat st{};
      if (::stat(("/proc/" + std::to_string(other)).c_str(), &st) == 0 && st.st_uid == 65534) break;
      ::usleep(10000);
    }
  }
  e2e::TempDir vault;
  // Well formed and with the default mode, so the owner of the process is the only thing left to
  // object to.
  write_control(vault, R"({"port":1,"token":"t","pid":)" + std::to_string(other) + R"(,"started":1})");
  auto run = ping(vault);
  // Only a child started above is killed and reaped, never pid 1. This comes before the check so
  // that a failure leaves no process behind.
  if (other != 1) {
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
  }
  EXPECT_EQ(run.err, kPrefix + "`.vellumtide/control.json` holds pid " + std::to_string(other) +
                         ", which is not a process of this user\n");
}

TEST(Control, RefusedConnection) {
  e2e::TempDir vault;
  // The port is borrowed from an application that is gone at the end of the inner block, so
  // nothing listens there when the tool connects.
  std::uint16_t port;
  {
    FakeApp gone(vault.path(), [](const json::Value&) { return std::vector<std::string>{}; });
    port = gone.port();
  }
  // Written after the fake application has ended, with the test's own live pid, so the tool gets
  // as far as connecting. The additional field `extra` is ignored and is not a fault of the file.
  write_control(vault, R"({"port":)" + std::to_string(port) + R"(,"token":"t","pid":)" + std::to_string(::getpid()) +
                           R"(,"started":1,"extra":true})");
  auto run = ping(vault);
  EXPECT_EQ(run.exit_code, 1);
  // This fault comes from the connection, not from the control file, so the text about no running
  // app is missing. Error 111 is Linux's refused connection.
  EXPECT_EQ(run.err,
            "vellumtide-cli: control channel: the app answered no call within 500ms: Connection refused (os error "
            "111)\n");
}

TEST(Control, Replies) {
  struct Case {
    std::vector<std::string> pieces;  // reply bytes; "{id}" is replaced by the request id
    int exit_code;
    std::string out;
    std::string err;
  };
  const std::string big(2 << 20, 'x');  // over the old 1 MiB cap, well under the new one
  // A reply ends at its first line feed: the first case arrives cut in the middle of `true`, and
  // what follows the line feed is ignored. A missing or null id is accepted, but a different id is
  // not. A missing result prints as null. Valid JSON without a line feed before the close counts
  // as no reply. The second `ok` ends at column 22, where the duplicate is reported. Of the two
  // reported failures, `not_found` exits with 1 and `read_only` with 3.
  const std::vector<Case> cases = {
      {{R"({"id":{id},"ok":tr)", "ue,\"result\":[1]}\n{\"id\":9}\n"}, 0, "[\n  1\n]\n", ""},
      {{"{\"ok\":true}\r\n"}, 0, "null\n", ""},
      {{"{\"id\":null,\"ok\":true,\"result\":null}\n"}, 0, "null\n", ""},
      {{R"({"id":{id},"ok":true,"result":")" + big + "\"}\n"}, 0, "\"" + big + "\"\n", ""},
      {{R"({"id":{id},"ok":true})", FakeApp::kClose}, 1, "", "vellumtide-cli: control channel: the app closed the connection before replying\n"},
      {{}, 1, "", "vellumtide-cli: control channel: the app closed the connection before replying\n"},
      {{"\n"}, 1, "",
       "vellumtide-cli: control channel: the reply is not a control reply: EOF while parsing a value at line 1 column 0\n"},
      {{"{\"id\":1,\"ok\":true,\"ok\":true}\n"}, 1, "",
       "vellumtide-cli: control channel: the reply is not a control reply: duplicate field `ok` at line 1 column 22\n"},
      {{"{\"id\":7,\"ok\":true,\"result\":1}\n"}, 1, "",
       "vellumtide-cli: control channel: the reply is not a control reply: it answers request 7, not request 1\n"},
      {{"{\"id\":{id},\"ok\":false,\"error\":null}\n"}, 1, "",
       "vellumtide-cli: control channel: the app failed without an error report\n"},
      {{"{\"id\":{id},\"ok\":false,\"error\":{\"code\":\"not_found\",\"message\":\"`a.md` does not exist\"}}\n"}, 1, "",
       "vellumtide-cli: command `control` failed: not_found: `a.md` does not exist\n"},
      {{"{\"id\":{id},\"ok\":false,\"error\":{\"code\":\"read_only\",\"message\":\"the vault is read-only\"}}\n"}, 3,
       "", "vellumtide-cli: command `control` failed: read_only: the vault is read-only\n"},
  };
  for (const auto& c : cases) {
    e2e::TempDir vault;
    FakeApp app(vault.path(), [&](const json::Value& r) {
      std::vector<std::string> out;
      // Copies each piece, because the placeholder is replaced in it while the case itself stays
      // const.
      for (std::string p : c.pieces) {
        // Replaces the first `{id}` in a piece, four characters, with the id as the request
        // carried it.
        if (auto at = p.find("{id}"); at != std::string::npos) p.replace(at, 4, r["id"].dump());
        out.push_back(p);
      }
      return out;
    });
    auto run = ping(vault);
    // Cuts the label to 60 characters, since one case holds a reply of 2 MiB.
    std::string shown = c.pieces.empty() ? "(close)" : c.pieces[0].substr(0, 60);
    EXPECT_EQ(run.exit_code, c.exit_code) << shown;
    EXPECT_EQ(run.out, c.out) << shown;
    EXPECT_EQ(run.err, c.err) << shown;
  }
}

TEST(Control, ReplyOverTheCapIsRefused) {
  e2e::TempDir vault;
  // 130 MiB of reply without a line feed, then one more byte.
  const std::string chunk(1 << 20, ' ');
  // 130 pieces of 1 MiB make 136314880 bytes, exactly the number in the message, and the line feed
  // is the byte beyond it. Spaces are legal before a JSON value, so the size is the only thing
  // wrong with this reply.
  FakeApp app(vault.path(), [&](const json::Value&) {
    std::vector<std::string> pieces(130, chunk);
    pieces.push_back("\n");
    return pieces;
  });
  auto run = ping(vault);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "vellumtide-cli: control channel: the reply is over 136314880 bytes\n");
}

TEST(Forward, WriteAndAppendSendTheirCalls) {
  e2e::TempDir vault;
  // `not_found` on the read is no failure for `append`: it takes the note as empty, writes the new
  // text alone and reports `(created)`.
  FakeApp app(vault.path(), FakeApp::by_command([](const std::string& id, const json::Value& r) {
    if (id == "note.read") return always(FakeApp::failed(r, "not_found", "`a.md` does not exist"));
    if (id == "note.write") return always(FakeApp::ok(r, {{"changed", true}, {"path", "a.md"}}));
    return always(FakeApp::failed(r, "unknown_command", id));
  }));
  auto write = e2e::cli({"--vault", vault.path().string(), "write", "a.md", "--yes"}, e2e::with_stdin("héllo\n"));
  EXPECT_EQ(write.exit_code, 0);
  EXPECT_EQ(write.out, "written: a.md\n");
  auto append = e2e::cli({"--vault", vault.path().string(), "append", "a.md"}, e2e::with_stdin("more"));
  EXPECT_EQ(append.exit_code, 0);
  EXPECT_EQ(append.out, "appended 4 bytes to a.md (created)\n");
  // `write` sends its text without reading first, while `append` reads and then writes. Request
  // ids count from 1 within each process, so `append` uses 1 and 2. Text beyond ASCII is sent as
  // plain UTF-8, not escaped.
  EXPECT_EQ(app.requests(),
            (std::vector<std::string>{
                R"({"id":1,"token":"tok-123","method":"run","params":{"id":"note.write","json":{"content":"héllo\n","path":"a.md"}}})",
                R"({"id":1,"token":"tok-123","method":"run","params":{"id":"note.read","json":{"path":"a.md"}}})",
                R"({"id":2,"token":"tok-123","method":"run","params":{"id":"note.write","json":{"content":"more","path":"a.md"}}})",
            }));
  // The application did the work: no local session, no lock, no note.
  EXPECT_FALSE(fs::exists(vault.path() / "a.md"));
  EXPECT_FALSE(fs::exists(vault.path() / ".vellumtide" / "lock"));
}

TEST(Forward, AppendJoinsTheCurrentText) {
  e2e::TempDir vault;
  FakeApp app(vault.path(), FakeApp::by_command([](const std::string& id, const json::Value& r) {
    if (id == "note.read") return always(FakeApp::ok(r, {{"content", "a"}, {"path", "n.md"}}));
    // This reply says nothing of `changed`, and the output below then shows it as false.
    return always(FakeApp::ok(r, {{"path", "n.md"}}));
  }));
  auto run = e2e::cli({"--vault", vault.path().string(), "--json", "append", "n.md"}, e2e::with_stdin("b\n"));
  EXPECT_EQ(run.exit_code, 0);
  // `appended_bytes` counts only the two bytes from standard input, not the joined text.
  EXPECT_EQ(run.out,
            "{\n  \"error\": null,\n  \"ok\": true,\n  \"result\": {\n    \"appended_bytes\": 2,\n    \"changed\": false,\n"
            "    \"created\": false,\n    \"path\": \"n.md\"\n  }\n}\n");
  ASSERT_EQ(app.requests().size(), 2u);
  // `a` and `b` with its line feed are joined directly; no line break is put between old and new
  // text.
  EXPECT_NE(app.requests()[1].find(R"("json":{"content":"ab\n","path":"n.md"})"), std::string::npos);
}

TEST(Forward, BadStandardInputFailsBeforeConnecting) {
  e2e::TempDir vault;
  FakeApp app(vault.path(), [](const json::Value& r) { return always(FakeApp::ok(r, nullptr)); });
  // `\xC3` opens a two-byte UTF-8 sequence that never ends. It follows the two bytes of `ok`,
  // hence index 2.
  auto run = e2e::cli({"--vault", vault.path().string(), "append", "a.md"}, e2e::with_stdin("ok\xC3"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "vellumtide-cli: cannot read standard input: the content is not valid UTF-8: incomplete utf-8 byte "
            "sequence from index 2\n");
  // `\x80` can only continue a sequence, so it is already invalid at index 0. With `--json` the
  // code is on standard output, while the message still goes to standard error.
  auto bad = e2e::cli({"--vault", vault.path().string(), "--json", "write", "a.md", "--yes"},
                      e2e::with_stdin("\x80"));
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.out.find("\"code\": \"stdin\""), std::string::npos);
  EXPECT_NE(bad.err.find("invalid utf-8 sequence of 1 bytes from index 0"), std::string::npos);
  // Input is checked before the tool connects, so a listening application sees nothing of either
  // run.
  EXPECT_EQ(app.connections(), 0);
  EXPECT_TRUE(app.requests().empty());
}

TEST(Forward, StandardInputCap) {
  e2e::TempDir vault;
  FakeApp app(vault.path(), FakeApp::by_command([](const std::string&, const json::Value& r) {
    return always(FakeApp::ok(r, {{"changed", true}, {"path", "a.md"}}));
  }));
  // 64 MiB is 67108864 bytes: exactly the cap, and still accepted. The byte added further down
  // takes it over.
  std::string at_cap(64 << 20, 'a');
  auto ok = e2e::cli({"--vault", vault.path().string(), "write", "a.md", "--yes"}, e2e::with_stdin(at_cap));
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, "written: a.md\n");
  at_cap += 'a';
  auto over = e2e::cli({"--vault", vault.path().string(), "--json", "write", "a.md", "--yes"}, e2e::with_stdin(at_cap));
  EXPECT_EQ(over.exit_code, 1);
  EXPECT_EQ(over.err, "vellumtide-cli: standard input is at least 67108865 bytes, over the 67108864 byte cap\n");
  EXPECT_NE(over.out.find("\"code\": \"too_large\""), std::string::npos);
  // Only the first run reached the application; the oversized text was refused before a request
  // was sent.
  EXPECT_EQ(app.requests().size(), 1u);
}

TEST(Forward, DailyTemplateAndRun) {
  e2e::TempDir vault;
  FakeApp app(vault.path(), FakeApp::by_command([](const std::string& id, const json::Value& r) {
    if (id == "daily.open") return always(FakeApp::ok(r, {{"created", true}, {"path", "daily/2024-01-02.md"}}));
    if (id == "template.create_note") return always(FakeApp::ok(r, {{"created", true}, {"path", "n.md"}}));
    if (id == "buffer.open") return always(FakeApp::ok(r, {{"path", "n.md"}}));
    if (id == "template.insert") return always(FakeApp::ok(r, {{"dirty", true}}));
    if (id == "buffer.save") return always(FakeApp::ok(r, {{"changed", true}}));
    if (id == "git.commit") return always(FakeApp::failed(r, "vault_error", "no"));
    return always(FakeApp::ok(r, {{"ran", id}}));
  }));
  const std::string v = vault.path().string();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::vector<std::string> sent;  // the params of each request
  };
  // `daily` without a date sends an empty object and leaves the day to the application. `template
  // insert` takes three requests in a fixed order: open the buffer, insert, save. `run` without
  // parameters sends null, not an empty object. A `vault_error` from the application gives exit
  // code 3.
  const std::vector<Case> cases = {
      {{"daily"}, 0, "daily/2024-01-02.md (created)\n", {R"({"id":"daily.open","json":{}})"}},
      {{"daily", "--date", "2024-01-02"}, 0, "daily/2024-01-02.md (created)\n",
       {R"({"id":"daily.open","json":{"date":"2024-01-02"}})"}},
      {{"template", "new", "t.md", "n.md"}, 0, "created: n.md\n",
       {R"({"id":"template.create_note","json":{"path":"n.md","template":"t.md"}})"}},
      {{"template", "insert", "n.md", "t.md"}, 0, "inserted 0 bytes into n.md\n",
       {R"({"id":"buffer.open","json":{"path":"n.md"}})", R"({"id":"template.insert","json":{"path":"n.md","template":"t.md"}})",
        R"({"id":"buffer.save","json":{"path":"n.md"}})"}},
      {{"run", "note.list"}, 0, "{\n  \"ran\": \"note.list\"\n}\n", {R"({"id":"note.list","json":null})"}},
      {{"run", "note.list", "{\"folder\":\"a\"}"}, 0, "{\n  \"ran\": \"note.list\"\n}\n",
       {R"({"id":"note.list","json":{"folder":"a"}})"}},
      {{"run", "git.commit"}, 3, "", {R"({"id":"git.commit","json":null})"}},
  };
  // One application serves all cases and keeps every request, so `seen` marks where the requests
  // of the current case begin.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    std::vector<std::string> args{"--vault", v};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = e2e::cli(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(run.out, c.out) << c.args[0];
    auto requests = app.requests();
    // Must stop the test on a mismatch, since the loop below indexes into the list by this count.
    ASSERT_EQ(requests.size(), seen + c.sent.size()) << c.args[0];
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      auto sent = json::parse(requests[seen + i], 64);
      ASSERT_TRUE(sent.has_value());
      EXPECT_EQ((*sent)["params"].dump(), c.sent[i]);
      EXPECT_EQ((*sent)["method"], "run");
      // Ids start again at 1 for each case, because each case is a new process.
      EXPECT_EQ((*sent)["id"], i + 1);
    }
    seen = requests.size();
  }
  EXPECT_FALSE(fs::exists(vault.path() / ".vellumtide" / "lock"));
}

TEST(Forward, ExportProbesButRunsLocally) {
  e2e::TempDir vault;
  // The export is done by the tool itself, so the vault needs real notes and boards here.
  vault.copy_fixture("basic");
  FakeApp app(vault.path(), [](const json::Value& r) { return always(FakeApp::ok(r, nullptr)); });
  auto run = e2e::cli({"--vault", vault.path().string(), "export", "whiteboard", "boards/plan.excalidraw"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(vault.read("boards/plan.svg").starts_with("<svg"));
  auto pdf = e2e::cli({"--vault", vault.path().string(), "export", "pdf", "Alpha.md"});
  EXPECT_EQ(pdf.exit_code, 0) << pdf.err;
  EXPECT_TRUE(vault.read("Alpha.pdf").starts_with("%PDF-1.7"));
  // One connection for each export and no request on either: the tool finds out that an
  // application is there, then does the work on its own.
  EXPECT_EQ(app.connections(), 2);
  EXPECT_TRUE(app.requests().empty());
}
