// The `git.` commands through the registry, against real git in a scratch
// vault with a private HOME.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/toolkit.hpp"
#include "engine/commands/registration.hpp"
#include "vault_fixture.hpp"
#include "engine/vault/buffers.hpp"

namespace fs = std::filesystem;
using engine::vault::session::Session;

namespace {

// Each test gets its own scratch directory holding a `vault` and a `home`, a registry filled once,
// and a session that `reopen` can replace. Tests change files or the repository behind the
// session's back with `write` and `sh`, then look at what the commands answer.
class GitCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/vt-gitcmd-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // The temporary folder may be reached through a symlink, as on macOS; the canonical form gives
    // the vault one fixed path.
    dir = fs::canonical(tmpl);
    vault = dir / "vault";
    fs::create_directories(vault);
    fs::create_directories(dir / "home");
    // git refuses to commit without a name and an email, and the status test expects the first
    // branch to be `main`.
    std::ofstream(dir / "home/.gitconfig") << "[user]\n\tname = T\n\temail = t@example.invalid\n"
                                              "[init]\n\tdefaultBranch = main\n";
    // Copied into strings at once, because a later setenv may invalidate the pointer that getenv
    // returned.
    if (const char* h = ::getenv("HOME")) old_home = h;
    if (const char* p = ::getenv("PATH")) old_path = p;
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ASSERT_TRUE(engine::commands::register_all(registry));
    reopen();
  }
  void TearDown() override {
    // The session goes before its vault folder is deleted, so it never outlives the files it works
    // on.
    session.reset();
    ::setenv("HOME", old_home.c_str(), 1);
    ::setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(dir);
  }
  void reopen(bool read_only = false) {
    // The old session is destroyed first, so that two sessions of this fixture are not open on the
    // vault together.
    session.reset();
    auto s = read_only ? Session::open_read_only(vault, 1) : Session::open_with(vault, {}, 1);
    ASSERT_TRUE(s) << s.error().message();
    session.emplace(std::move(*s));
  }

  // "code: message" of a failure (a handler's own code for a failed
  // command), else the compact result.
  std::string run(std::string_view id, const json::Value& params = json::Value::object()) {
    return fixture::outcome(registry, *session, id, params);
  }
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((vault / rel).parent_path());
    std::ofstream(vault / rel, std::ios::binary) << text;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(vault / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Runs a shell command inside the vault and drops its output. The result is the status from
  // std::system, so 0 means that the whole `&&` chain succeeded. The session is not told of the
  // change.
  int sh(const std::string& cmd) { return std::system(("cd '" + vault.string() + "' && " + cmd + " >/dev/null 2>&1").c_str()); }

  fs::path dir, vault;
  std::string old_home, old_path;
  std::optional<Session> session;
  engine::registry::Registry<Session> registry;
};

TEST_F(GitCommands, WithoutRepositoryOrGit) {
  EXPECT_EQ(run("git.status"), "not_a_repository: vault is not a git repository");
  ::setenv("PATH", (dir / "none").c_str(), 1);
  // `dir/none` was never created, so with it as the entire PATH no git can be found. TearDown puts
  // PATH back.
  EXPECT_EQ(run("git.status"), "git_missing: git is not installed");
}

TEST_F(GitCommands, EnabledOnReadOnlySessions) {
  reopen(true);
  std::vector<std::string> enabled;
  for (const auto& info : registry.list(*session)) {
    if (info.id.starts_with("git.") && info.enabled) enabled.push_back(info.id);
  }
  // The four commands that just read stay enabled. The comparison also fixes the order in which
  // the registry lists them.
  EXPECT_EQ(enabled, (std::vector<std::string>{"git.diff", "git.log", "git.show", "git.status"}));
  EXPECT_EQ(run("git.init").substr(0, 9), "disabled:");
}

TEST_F(GitCommands, InitStageCommitLog) {
  EXPECT_EQ(run("git.init"), R"({"initialized":true})");
  EXPECT_EQ(run("git.init"), R"({"initialized":true})");
  // Checked after the second `git.init`, so this also shows that repeating it does not add the
  // ignore lines twice.
  EXPECT_EQ(read(".gitignore"), ".vellumtide/\n.obsidian/workspace*\n");
  // A repository without a first commit has an empty log; it is not an error.
  EXPECT_EQ(run("git.log"), R"({"commits":[]})");
  write("a.md", "# A\n");
  fs::create_directories(vault / "Notes");

  EXPECT_EQ(run("git.stage", {{"paths", "a.md"}}).substr(0, 15), "invalid_params:");
  EXPECT_EQ(run("git.stage", {{"paths", json::Value::array({1})}}), "invalid_params: every path must be a string");
  // The limit counts entries and not distinct paths: here one name is repeated 20001 times.
  EXPECT_EQ(run("git.stage", {{"paths", std::vector<std::string>(20001, "a.md")}}), "invalid_params: too many paths");
  EXPECT_EQ(run("git.stage", {{"paths", {"Notes"}}}), "invalid_path: invalid vault path: Notes");
  EXPECT_EQ(run("git.stage", {{"paths", {"../x.md"}}}).substr(0, 13), "invalid_path:");
  // An empty list succeeds but stages nothing, which is why the commit that follows has nothing to
  // commit.
  EXPECT_EQ(run("git.stage", {{"paths", json::Value::array()}}), R"({"changed":true,"paths":[]})");
  EXPECT_EQ(run("git.commit", {{"message", "first"}}), "nothing_to_commit: nothing to commit");
  EXPECT_EQ(run("git.stage", {{"paths", {"a.md", ".gitignore"}}}), R"({"changed":true,"paths":["a.md",".gitignore"]})");
  // 5000 bytes pass the limit of 4096. The refusal leaves the staged files alone, so the next
  // commit still finds them.
  EXPECT_EQ(run("git.commit", {{"message", std::string(5000, 'x')}}),
            "invalid_params: commit message must contain 1..=4096 bytes and no NUL");
  auto committed = json::parse(run("git.commit", {{"message", "first"}}), 8);
  ASSERT_TRUE(committed);
  EXPECT_GE((*committed)["hash"].get<std::string>().size(), 7u);

  auto log = json::parse(run("git.log"), 8);
  ASSERT_TRUE(log);
  EXPECT_EQ((*log)["commits"].size(), 1u);
  EXPECT_EQ((*log)["commits"][0]["subject"], "first");
  // A limit of 0 means no entries, not an unlimited log.
  EXPECT_EQ(run("git.log", {{"limit", 0}}), R"({"commits":[]})");
  EXPECT_EQ(run("git.log", {{"limit", -1}}), "invalid_params: `limit` must be an integer from 0 up");
  EXPECT_EQ(run("git.log", {{"path", "a.md"}}).substr(0, 12), R"({"commits":[)");
}

TEST_F(GitCommands, StatusDiffShow) {
  ASSERT_EQ(sh("git init -q && printf 'one\\n' > a.md && git add a.md && git commit -q -m one"), 0);
  reopen();
  write("a.md", "two\n");
  // This test writes no .gitignore, yet the status below lists a.md alone: the program's own
  // folder stays out of it.
  write(".vellumtide/x.json", "{}");
  EXPECT_EQ(run("git.status"),
            R"({"ahead":0,"behind":0,"branch":"main","changes":[{"index":"None","orig_path":null,"path":"a.md",)"
            R"("worktree":"Modified"}],"skipped_non_utf8":0,"truncated":false,"upstream":null})");
  // A removed line carries just its old number and an added line just its new one; the other side
  // is null.
  EXPECT_EQ(run("git.diff", {{"path", "a.md"}}),
            R"({"binary":false,"hunks":[{"header":"@@ -1 +1 @@","lines":[{"kind":"Del","new_no":null,"old_no":1,)"
            R"("text":"one"},{"kind":"Add","new_no":1,"old_no":null,"text":"two"}]}],"truncated":false})");
  // The staged diff compares the index with HEAD, and nothing was staged since the commit.
  EXPECT_EQ(run("git.diff", {{"path", "a.md"}, {"staged", true}}), R"({"binary":false,"hunks":[],"truncated":false})");
  // The content comes from the commit, `one`, and not from the disk, where a.md already says
  // `two`.
  EXPECT_EQ(run("git.show", {{"rev", "HEAD"}, {"path", "a.md"}}), R"({"content":"one\n","path":"a.md","rev":"HEAD"})");
  // `main` exists as a branch but is still refused as a revision, while `HEAD` here and `HEAD~1`
  // in the restore test are accepted.
  EXPECT_EQ(run("git.show", {{"rev", "main"}, {"path", "a.md"}}), "invalid_params: invalid revision: main");
  // Checks the prefix alone, since the rest is git's own wording.
  EXPECT_EQ(run("git.show", {{"rev", "HEAD"}, {"path", "gone.md"}}).rfind("git_error: git failed: ", 0), 0u);
}

TEST_F(GitCommands, RestoreKeepsDirtyBuffersAndTrashesUntrackedFiles) {
  ASSERT_EQ(sh("git init -q && printf 'one\\n' > a.md && git add a.md && git commit -q -m one"), 0);
  reopen();
  write("a.md", "changed on disk\n");
  write("new.md", "untracked\n");
  // The files were written behind the session's back, so it has to take them in before the buffer
  // is opened.
  ASSERT_TRUE(session->refresh_paths({"a.md", "new.md"}));
  auto buffer = session->open_buffer("a.md");
  ASSERT_TRUE(buffer) << buffer.error().message();
  // Replacing the empty range at 0 inserts 7 bytes at the front, which leaves the buffer with
  // unsaved text.
  ASSERT_TRUE((*buffer)->apply(0, 0, "edited "));
  // a.md has a committed version to return to. new.md has none, so it is moved to the trash
  // instead of being lost.
  EXPECT_EQ(run("git.restore", {{"paths", {"a.md", "new.md"}}}), R"({"changed":true,"paths":["a.md","new.md"]})");
  EXPECT_EQ(read("a.md"), "one\n");
  EXPECT_FALSE(fs::exists(vault / "new.md"));
  // Searched by file name at any depth, so the test does not depend on how the trash is laid out.
  bool trashed = false;
  for (const auto& e : fs::recursive_directory_iterator(vault / ".vellumtide/trash")) {
    trashed = trashed || e.path().filename() == "new.md";
  }
  EXPECT_TRUE(trashed);
  // The disk changed under unsaved edits: the note is reported as a conflict and the buffer keeps
  // its text.
  EXPECT_EQ(session->conflicts, std::vector<std::string>{"a.md"});
  EXPECT_EQ(session->buffer("a.md")->text.substr(0, 7), "edited ");

  // A second commit makes `HEAD~1` the first one, whose a.md says `one`.
  write("a.md", "second\n");
  ASSERT_EQ(sh("git commit -q -am second"), 0);
  EXPECT_EQ(run("git.restore_version", {{"rev", "HEAD~1"}, {"path", "a.md"}}),
            R"({"changed":true,"path":"a.md","rev":"HEAD~1"})");
  EXPECT_EQ(read("a.md"), "one\n");
}

}  // namespace
