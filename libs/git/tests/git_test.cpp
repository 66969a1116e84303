// The runner's operations against real git in scratch repositories.
#include "git/git.hpp"

#include <map>

#include "git_fixture.hpp"

namespace {

using namespace git_test;
using git::ErrorKind;
using git::model::ChangeKind;

class Repo : public GitFixture {
 protected:
  git::Git g() const { return git::Git(repo_); }
  // Paths with an index change, in the order status lists them; untracked files drop out. Needs a
  // status call that succeeds.
  std::vector<std::string> staged_names() {
    auto st = g().status();
    std::vector<std::string> out;
    for (auto& c : st->changes)
      if (c.index != ChangeKind::None) out.push_back(c.path);
    return out;
  }
};

TEST_F(Repo, RequireRepoAndHead) {
  EXPECT_EQ(g().require_repo().error().message(), "vault is not a git repository");
  sh_ok("git init -q");
  EXPECT_TRUE(g().require_repo());
  EXPECT_EQ(g().has_head(), false);
  fs::create_directories(repo_ / "sub");
  // A folder inside a repository is refused: the root has to be the top of the work tree. A link
  // to the top is accepted.
  EXPECT_EQ(git::Git(repo_ / "sub").require_repo().error().kind, ErrorKind::NotRepository);
  fs::create_directory_symlink(repo_, dir_ / "link");
  EXPECT_TRUE(git::Git(dir_ / "link").require_repo());
  write_file(repo_ / "a.md", "x");
  sh_ok("git add a.md && git commit -q -m one");
  EXPECT_EQ(g().has_head(), true);
}

TEST_F(Repo, PathChecks) {
  sh_ok("git init -q");
  fs::create_directories(repo_ / "Notes");
  fs::create_directories(dir_ / "outside");
  // One link leads out of the repository and one into .git, so that ordinary-looking paths below
  // reach places that are refused.
  fs::create_directory_symlink(dir_ / "outside", repo_ / "out");
  fs::create_directory_symlink(repo_ / ".git", repo_ / "gitlink");
  // Option-like, absolute, drive-prefixed, backslashed, non-normal, .git and ":" forms are refused
  // for reading and changing alike. "x/.GiT/config" shows that .git is caught in mixed case and
  // below the top folder.
  for (auto bad : {"-rf", "/etc/passwd", "C:notes.md", "a\\b.md", "a//b.md", "a/", "./a.md", "a/../b.md",
                   "x/.git/config", "x/.GiT/config", "out/new.md", "gitlink/config", ":a"}) {
    for (bool change : {false, true}) {
      auto r = g().path(bad, change);
      ASSERT_FALSE(r) << bad;
      EXPECT_EQ(r.error().message(), std::string("invalid vault path: ") + bad) << bad;
    }
  }
  EXPECT_EQ(g().path("", false).error().message(), "invalid vault path: ");
  EXPECT_EQ(g().path(std::string(4097, 'a'), false).error().message(), "invalid vault path: path exceeds 4096 bytes");
  // Readable but not changeable: two lie under reserved folders and "Notes" is itself a folder.
  for (auto change_only : {".vellumtide/lock", "notes/.obsidian/app.json", "Notes"}) {
    EXPECT_TRUE(g().path(change_only, false)) << change_only;
    EXPECT_EQ(g().path(change_only, true).error().kind, ErrorKind::InvalidPath) << change_only;
  }
  EXPECT_TRUE(g().path("new/folder/note.md", true));
}

TEST_F(Repo, InitWritesGitignoreOnce) {
  ASSERT_TRUE(g().init());
  EXPECT_EQ(read_file(repo_ / ".gitignore"), ".vellumtide/\n.obsidian/workspace*\n");
  // 12 + 1 bytes for the first line and 20 + 1 for the second.
  EXPECT_EQ(read_file(repo_ / ".gitignore").size(), 34u);
  write_file(repo_ / ".gitignore", "mine\n");
  ASSERT_TRUE(g().init());
  EXPECT_EQ(read_file(repo_ / ".gitignore"), "mine\n");

  fs::remove_all(repo_);
  // A folder where the file should go must stop init before it creates .git.
  fs::create_directories(repo_ / ".gitignore");
  EXPECT_EQ(g().init().error().kind, ErrorKind::InvalidPath);
  EXPECT_FALSE(fs::exists(repo_ / ".git"));
}

TEST_F(Repo, StatusOfEveryKind) {
  committed_repo();
  write_file(repo_ / "b.md", "b\n");
  write_file(repo_ / "c.md", "c\n");
  // git mv stages the rename, so it shows on the index side; the later plain write to a.md shows
  // on the worktree side.
  sh_ok("git add b.md c.md && git commit -q -m two && git mv b.md renamed.md");
  write_file(repo_ / "a.md", "changed\n");
  write_file(repo_ / "new/deep/n.md", "n\n");
  // Of these two folders status leaves out only .vellumtide; .obsidian is still listed, though
  // paths in it can't be changed.
  write_file(repo_ / ".vellumtide/state.json", "{}");
  write_file(repo_ / ".obsidian/app.json", "{}");
  // This name is not valid UTF-8: it is counted in skipped_non_utf8 and not listed.
  write_file(repo_ / std::string("bad\xff.md"), "x");
  sh_ok("git rm -q c.md");
  auto st = g().status();
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(st->branch, "main");
  EXPECT_FALSE(st->upstream);
  EXPECT_EQ(st->skipped_non_utf8, 1u);
  std::map<std::string, std::pair<ChangeKind, ChangeKind>> seen;
  for (auto& c : st->changes) seen[c.path] = {c.index, c.worktree};
  EXPECT_EQ(seen["a.md"], std::pair(ChangeKind::None, ChangeKind::Modified));
  EXPECT_EQ(seen["renamed.md"], std::pair(ChangeKind::Renamed, ChangeKind::None));
  EXPECT_EQ(seen["c.md"], std::pair(ChangeKind::Deleted, ChangeKind::None));
  // The full path shows that untracked folders are listed file by file, not as "new/".
  EXPECT_EQ(seen["new/deep/n.md"], std::pair(ChangeKind::None, ChangeKind::Untracked));
  EXPECT_TRUE(seen.contains(".obsidian/app.json"));
  for (auto& c : st->changes) {
    EXPECT_FALSE(c.path.starts_with(".vellumtide")) << c.path;
  }
  for (auto& c : st->changes) {
    if (c.path == "renamed.md") {
      EXPECT_EQ(c.orig_path, "b.md");
    }
  }
}

TEST_F(Repo, StatusUpstreamDetachedAndConflict) {
  committed_repo();
  sh_ok("git init -q --bare ../remote.git && git remote add origin ../remote.git && git push -q -u origin main");
  write_file(repo_ / "a.md", "ahead\n");
  sh_ok("git commit -q -am ahead");
  auto st = g().status();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->upstream, "origin/main");
  EXPECT_EQ(st->ahead, 1u);
  EXPECT_EQ(st->behind, 0u);

  // git prints "(detached)" as the head here, which the status parser turns into no branch.
  sh_ok("git checkout -q HEAD~1");
  st = g().status();
  EXPECT_FALSE(st->branch);

  // side starts from the first commit, and both branches then change a.md differently, so the
  // merge has to conflict.
  sh_ok("git checkout -q main && git checkout -q -b side HEAD~1");
  write_file(repo_ / "a.md", "side\n");
  sh_ok("git commit -q -am side");
  // A conflicting merge exits non-zero, so sh is used in place of sh_ok.
  sh(" git merge main");  // conflicts
  st = g().status();
  ASSERT_TRUE(st);
  ASSERT_EQ(st->changes.size(), 1u);
  EXPECT_EQ(st->changes[0].index, ChangeKind::Conflicted);
  EXPECT_EQ(st->changes[0].worktree, ChangeKind::Conflicted);
}

TEST_F(Repo, Diffs) {
  committed_repo();
  write_file(repo_ / "a.md", "one\nTWO\nthree");  // no final line feed now
  auto d = g().diff("a.md", false);
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_EQ(d->hunks.size(), 1u);
  std::vector<std::string> texts;
  for (auto& l : d->hunks[0].lines) texts.push_back(std::string(git::model::name(l.kind)) + ":" + l.text);
  // Losing its final line feed makes "three" a changed line, hence both deleted and added. git's
  // "\" marker about it is not among the lines.
  EXPECT_EQ(texts, (std::vector<std::string>{"Context:one", "Del:two", "Del:three", "Add:TWO", "Add:three"}));
  EXPECT_TRUE(g().diff("a.md", true)->hunks.empty());  // nothing staged

  // An untracked file comes back as additions, numbered from 1 with no old numbers.
  write_file(repo_ / "u.md", "x\ny\n");
  d = g().diff("u.md", false);
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_EQ(d->hunks.size(), 1u);
  EXPECT_EQ(d->hunks[0].lines[0].new_no, 1u);
  EXPECT_FALSE(d->hunks[0].lines[0].old_no);
  EXPECT_EQ(d->hunks[0].lines[1].new_no, 2u);

  // The explicit length keeps the NUL bytes, which make git treat the file as binary.
  write_file(repo_ / "p.png", std::string("\x89PNG\0\0\0", 8));
  d = g().diff("p.png", false);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->binary);
  EXPECT_TRUE(d->hunks.empty());

  std::string big;
  // Twice the 20000 lines expected back, so the result has to be cut and marked truncated.
  for (int i = 0; i < 40000; ++i) big += "line number " + std::to_string(i) + " of a long diff\n";
  write_file(repo_ / "big.md", big);
  d = g().diff("big.md", false);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->truncated);
  EXPECT_EQ(d->hunks[0].lines.size(), 20000u);
}

TEST_F(Repo, HistoryAndShow) {
  sh_ok("git init -q");
  EXPECT_TRUE(g().log(50, std::nullopt)->empty());  // no commit yet
  committed_repo();
  write_file(repo_ / "a.md", "v2\n");
  // printf turns \037 into byte 0x1f, the field separator of the log records. The subject has to
  // survive it whole, which works because it is the last field.
  sh_ok("git commit -q -am \"$(printf 'sub\\037ject')\"");
  sh_ok("git mv a.md moved.md && git commit -q -m move");
  auto log = g().log(1000, std::nullopt);
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 3u);
  EXPECT_EQ((*log)[0].subject, "move");
  EXPECT_EQ((*log)[1].subject, "sub\x1fject");
  EXPECT_EQ((*log)[0].author, "Test User");
  EXPECT_EQ((*log)[0].hash.size(), 40u);
  EXPECT_TRUE(g().log(0, std::nullopt)->empty());
  EXPECT_EQ(g().log(50, "moved.md")->size(), 3u);  // followed across the rename

  // HEAD~1 is the commit before the move, where a.md still exists; at HEAD only moved.md does.
  EXPECT_EQ(g().show("HEAD~1", "a.md").value(), "v2\n");
  EXPECT_EQ(g().show("HEAD", "a.md").error().kind, ErrorKind::Failed);
  write_file(repo_ / "i.png", std::string("\x89PNG\xff\xfe", 6));
  sh_ok("git add i.png && git commit -q -m img");
  // Content that is not UTF-8 is an error rather than altered text.
  EXPECT_EQ(g().show("HEAD", "i.png").error().kind, ErrorKind::InvalidOutput);
  // Branch names are not accepted: "main" is neither HEAD nor hex.
  EXPECT_EQ(g().show("main", "a.md").error().message(), "invalid revision: main");
}

TEST_F(Repo, StageUnstageCommit) {
  sh_ok("git init -q");
  write_file(repo_ / "a.md", "a\n");
  std::vector<std::string> paths = {"a.md"};
  ASSERT_TRUE(g().stage(paths));
  ASSERT_TRUE(g().unstage(paths));  // no commit yet: the file stays, untracked
  EXPECT_TRUE(fs::exists(repo_ / "a.md"));
  EXPECT_TRUE(staged_names().empty());
  EXPECT_EQ(g().commit("msg").error().message(), "nothing to commit");

  ASSERT_TRUE(g().stage(paths));
  EXPECT_EQ(g().commit(" \n\t ").error().kind, ErrorKind::InvalidMessage);
  EXPECT_EQ(g().commit(std::string(4097, 'x')).error().kind, ErrorKind::InvalidMessage);
  EXPECT_EQ(g().commit(std::string("a\0b", 3)).error().kind, ErrorKind::InvalidMessage);
  // The outer blanks are trimmed, while the line starting with "#" is kept and not taken for a
  // comment.
  auto hash = g().commit("  # kept\n\nbody\n  ");
  ASSERT_TRUE(hash) << hash.error().message();
  EXPECT_EQ(hash->find('\n'), std::string::npos);
  EXPECT_GE(hash->size(), 7u);
  EXPECT_EQ(sh("git log -1 --format=%B | grep -q '^# kept$'"), 0);

  write_file(repo_ / "b.md", "b\n");
  write_file(repo_ / "a.md", "a2\n");
  write_file(repo_ / "c.md", "c\n");
  // c.md is committed and then deleted, so staging it has to record the deletion.
  sh_ok("git add c.md && git commit -q -m c && rm c.md");
  std::vector<std::string> three = {"a.md", "b.md", "c.md"};
  ASSERT_TRUE(g().stage(three));
  EXPECT_EQ(staged_names(), three);
  ASSERT_TRUE(g().unstage(three));
  EXPECT_TRUE(staged_names().empty());
  // 4096 bytes is still allowed: the call gets past the message check and fails because nothing is
  // staged.
  EXPECT_TRUE(g().commit(std::string(4096, 'y')).error().kind == ErrorKind::NothingToCommit);

  std::vector<std::string> refused = {"a.md", ".obsidian/x.json"};
  // One reserved path refuses the whole list, so a.md is not staged either.
  EXPECT_EQ(g().stage(refused).error().kind, ErrorKind::InvalidPath);
  EXPECT_TRUE(staged_names().empty());
  // The limit counts entries, so repeats of one path add up too.
  EXPECT_EQ(g().stage(std::vector<std::string>(20001, "a.md")).error().message(), "too many paths (maximum 20000)");
}

TEST_F(Repo, RestoreSendsUntrackedFilesToDiscard) {
  committed_repo();
  write_file(repo_ / "b.md", "b\n");
  write_file(repo_ / ".gitignore", "ignored.md\n");
  sh_ok("git add b.md .gitignore && git commit -q -m b");
  write_file(repo_ / "a.md", "staged\n");
  sh_ok("git add a.md");
  // The index and the work tree now hold different text; restore must bring back the index
  // version.
  write_file(repo_ / "a.md", "unstaged\n");
  write_file(repo_ / "b.md", "b changed\n");
  write_file(repo_ / "u.md", "untracked\n");
  write_file(repo_ / "ignored.md", "keep\n");
  std::vector<std::string> discarded;
  auto discard = [&](const std::string& p) -> std::expected<void, git::Error> {
    discarded.push_back(p);
    fs::remove(repo_ / p);
    return {};
  };
  // Ignored and missing files are passed over without an error and without a discard.
  std::vector<std::string> paths = {"u.md", "a.md", "ignored.md", "missing.md", "b.md"};
  ASSERT_TRUE(g().restore(paths, discard));
  EXPECT_EQ(discarded, std::vector<std::string>{"u.md"});
  EXPECT_EQ(read_file(repo_ / "a.md"), "staged\n");  // staged content comes back
  EXPECT_EQ(read_file(repo_ / "b.md"), "b\n");
  EXPECT_EQ(read_file(repo_ / "ignored.md"), "keep\n");

  // The first failure stops: paths before it stay restored, after it untouched.
  write_file(repo_ / "a.md", "again\n");
  write_file(repo_ / "b.md", "again\n");
  write_file(repo_ / "v.md", "v\n");
  auto refuse = [&](const std::string& p) -> std::expected<void, git::Error> {
    return std::unexpected(git::Error::io_text("cannot move " + p));
  };
  // v.md is untracked, so the refusal falls between two tracked files and shows where the work
  // stops.
  std::vector<std::string> order = {"a.md", "v.md", "b.md"};
  EXPECT_EQ(g().restore(order, refuse).error().message(), "cannot move v.md");
  EXPECT_EQ(read_file(repo_ / "a.md"), "staged\n");
  EXPECT_EQ(read_file(repo_ / "b.md"), "again\n");
}

TEST_F(Repo, RestoreVersion) {
  committed_repo();
  write_file(repo_ / "a.md", "second\n");
  sh_ok("git commit -q -am second");
  ASSERT_TRUE(g().restore_version("HEAD~1", "a.md"));
  EXPECT_EQ(read_file(repo_ / "a.md"), "one\ntwo\nthree\n");
  // The old version goes into the index as well as the work tree.
  EXPECT_EQ(staged_names(), std::vector<std::string>{"a.md"});
}

}  // namespace
