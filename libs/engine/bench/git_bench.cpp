// `git.status` and `git.restore` through the registry on an open session,
// beside the same git calls made directly, on a copy of the 10,000-note
// vault committed once: clean, then with 1,000 notes changed and 1,000
// untracked.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/toolkit.hpp"
#include "engine/commands/registration.hpp"
#include "git/process.hpp"

namespace {

namespace fs = std::filesystem;
using engine::vault::session::Session;

struct Repo {
  fs::path root;
  std::vector<std::string> notes;  // every note, vault-relative
  std::optional<Session> session;
  engine::registry::Registry<Session> registry;
  // Turns true only at the end of `set_up`. Each early return there leaves it false, and the
  // benchmarks then skip with an error.
  bool ok = false;
  ~Repo() {
    session.reset();
    std::error_code ec;
    // The root is still empty when the source vault was missing, and then there is nothing to
    // delete.
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

// Returns 0 only when the cd and each command joined by && succeed. The single quotes let the
// folder's path hold spaces.
int sh(const fs::path& cwd, const std::string& cmd) {
  return std::system(("cd '" + cwd.string() + "' && " + cmd + " >/dev/null 2>&1").c_str());
}

void set_up(Repo& r) {
    const char* vaults = std::getenv("VT_BENCH_VAULTS");
    fs::path source = fs::path(vaults ? vaults : "vaults") / "10000";
    if (!fs::exists(source)) return;
    r.root = fs::temp_directory_path() / ("vt-git-bench-" + std::to_string(::getpid()));
    fs::remove_all(r.root);
    fs::copy(source, r.root, fs::copy_options::recursive);
    // Passing the identity in the environment lets the commit work on a machine with no git user
    // configured.
    const std::string who = "GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@example.invalid GIT_COMMITTER_NAME=b "
                            "GIT_COMMITTER_EMAIL=b@example.invalid ";
    if (sh(r.root, "git init -q && git add -A && " + who + "git commit -q -m base") != 0) return;
    for (const auto& e : fs::recursive_directory_iterator(r.root)) {
      auto rel = fs::relative(e.path(), r.root).string();
      if (e.is_regular_file() && rel.ends_with(".md") && !rel.starts_with(".git")) r.notes.push_back(rel);
    }
    // Directory iteration has no fixed order. Sorting makes "the first 1,000 notes" the same files
    // in `dirty` and in BM_GitRestore.
    std::sort(r.notes.begin(), r.notes.end());
    auto s = Session::open_with(r.root, {}, 0);
    if (!s) return;
    r.session.emplace(std::move(*s));
    r.ok = static_cast<bool>(engine::commands::register_all(r.registry));
}

// One repository serves the three benchmarks, so what one leaves in the working tree is there for
// the next. In registration order, status runs clean and then dirty, and the plain status after it
// sees the dirty tree too.
Repo& repo() {
  static Repo r;
  // The static initialiser runs `set_up` a single time, and a failed set-up is not tried again.
  static bool once = (set_up(r), true);
  (void)once;
  return r;
}

// Changes the first 1,000 notes and adds 1,000 untracked ones.
void dirty(Repo& r) {
  // Appending changes each file's size and content while keeping its text. The benchmark function
  // may be entered several times while the library settles on an iteration count: notes then gain
  // further lines and the untracked files are rewritten, but the set of changed paths stays the
  // same.
  for (std::size_t i = 0; i < 1000 && i < r.notes.size(); ++i) std::ofstream(r.root / r.notes[i], std::ios::app) << "x\n";
  for (int i = 0; i < 1000; ++i) std::ofstream(r.root / ("untracked-" + std::to_string(i) + ".md")) << "u\n";
}

void BM_GitStatus(benchmark::State& state) {
  auto& r = repo();
  if (!r.ok) return state.SkipWithError("bench vault missing or git failed; set VT_BENCH_VAULTS");
  if (state.range(0)) dirty(r);
  std::size_t changes = 0;
  for (auto _ : state) {
    auto out = r.registry.run(*r.session, "git.status", json::Value::object());
    if (!out) return state.SkipWithError(out.error().message().c_str());
    changes = (*out)["changes"].size();
  }
  state.counters["changes"] = static_cast<double>(changes);
}
// Real time is reported because git works in a child process, whose CPU time is not counted as
// this one's.
BENCHMARK(BM_GitStatus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The status call alone, as git itself runs it: no repository check, no
// parsing.
void BM_PlainGitStatus(benchmark::State& state) {
  auto& r = repo();
  if (!r.ok) return state.SkipWithError("bench vault missing or git failed; set VT_BENCH_VAULTS");
  // With -z the entries end in NUL, so paths come unquoted, and --untracked-files=all lists each
  // new file rather than just its folder.
  git::process::Call call{{"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all"}, true};
  for (auto _ : state) {
    auto out = git::process::execute(r.root, call);
    if (!out) return state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out->out.size());
  }
}
BENCHMARK(BM_PlainGitStatus)->Unit(benchmark::kMillisecond)->UseRealTime();

// way 0: one plain `git restore` of the paths; 1: the command through the
// registry (checks, restore, the session brought in step); 2: the runner's
// restore alone, without the session's reindexing.
void BM_GitRestore(benchmark::State& state) {
  auto& r = repo();
  if (!r.ok) return state.SkipWithError("bench vault missing or git failed; set VT_BENCH_VAULTS");
  // A vault with fewer than 1,000 notes gives all it has.
  std::vector<std::string> paths(r.notes.begin(), r.notes.begin() + std::min<std::size_t>(1000, r.notes.size()));
  json::Value params{{"paths", paths}};
  for (auto _ : state) {
    state.PauseTiming();
    // Each restore undoes the edits, so the files are changed again before every round, outside
    // the timing.
    for (const auto& p : paths) std::ofstream(r.root / p, std::ios::app) << "y\n";
    state.ResumeTiming();
    if (state.range(0) == 2) {
      // The callback returns success for whatever string it is given, so it never stops the
      // restore.
      auto out = r.session->git.restore(paths, [](const std::string&) -> std::expected<void, git::Error> { return {}; });
      if (!out) return state.SkipWithError(out.error().message().c_str());
    } else if (state.range(0) == 1) {
      auto out = r.registry.run(*r.session, "git.restore", params);
      if (!out) return state.SkipWithError(out.error().message().c_str());
    } else {
      // Restoring the worktree takes the content from the index, here the base commit's, so lines
      // added by `dirty` go as well. The "--" keeps paths from being read as options.
      std::vector<std::string> args = {"restore", "--worktree", "--"};
      args.insert(args.end(), paths.begin(), paths.end());
      auto out = git::process::execute(r.root, git::process::Call{args, false});
      // Both checks are needed: a call can return a result while git itself exits with a failure.
      if (!out || out->status != 0) return state.SkipWithError("git restore failed");
    }
  }
}
BENCHMARK(BM_GitRestore)->ArgName("way")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
