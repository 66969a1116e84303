// Renames with link rewriting on a copy of the 10,000-note bench vault: the
// folder holding about a quarter of the notes, and the note with the most
// linking notes. Each iteration renames there and the next one back, so
// every iteration does the same work; the counters give its size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/vault/session.hpp"

namespace {

namespace fs = std::filesystem;
using engine::vault::session::Session;

fs::path bench_vault(long notes) {
  const char* root = std::getenv("VT_BENCH_VAULTS");
  return fs::path(root ? root : "vaults") / std::to_string(notes);
}

// A private copy of a bench vault, removed at the end.
struct Copy {
  fs::path root;
  explicit Copy(const fs::path& from) {
    std::string tmpl = (fs::temp_directory_path() / "vt-rename-bench-XXXXXX").string();
    root = fs::path(::mkdtemp(tmpl.data())) / "vault";
    fs::copy(from, root, fs::copy_options::recursive);
  }
  ~Copy() {
    std::error_code ec;
    fs::remove_all(root.parent_path(), ec);
  }
};

std::optional<Session> open_copy(benchmark::State& state, const Copy& copy) {
  auto s = Session::open_with(copy.root, engine::prefs::config::SessionConfig{}, 0);
  if (!s) {
    state.SkipWithError(s.error().message().c_str());
    return std::nullopt;
  }
  return std::move(*s);
}

void BM_FolderRename(benchmark::State& state) {
  const fs::path source = bench_vault(state.range(0));
  if (!fs::exists(source / "projects")) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  Copy copy(source);
  auto s = open_copy(state, copy);
  if (!s) return;
  std::size_t moved = 0;
  for (auto p : s->index.notes()) moved += p.starts_with("projects/");
  std::size_t rewritten = 0;
  bool there = false;
  for (auto _ : state) {
    auto r = there ? s->rename_folder("projects renamed", "projects", true)
                   : s->rename_folder("projects", "projects renamed", true);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    rewritten = r->rewritten.size();
    there = !there;
  }
  state.counters["moved_notes"] = static_cast<double>(moved);
  state.counters["linking_notes"] = static_cast<double>(rewritten);
}

void BM_NoteRename(benchmark::State& state) {
  const fs::path source = bench_vault(state.range(0));
  if (!fs::exists(source)) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  Copy copy(source);
  auto s = open_copy(state, copy);
  if (!s) return;
  // The note with the most linking notes.
  std::string from;
  std::size_t most = 0;
  std::map<std::string, std::size_t, std::less<>> linking;
  for (auto p : s->index.notes()) {
    for (const auto& link : s->index.outgoing(p)) {
      if (link.resolution.path && *link.resolution.path != p) ++linking[*link.resolution.path];
    }
  }
  for (const auto& [p, n] : linking) {
    if (n > most && p.ends_with(".md")) {
      most = n;
      from = p;
    }
  }
  const std::string to = "renamed/" + from.substr(from.rfind('/') + 1);
  std::size_t rewritten = 0;
  bool there = false;
  for (auto _ : state) {
    auto r = there ? s->rename_note(to, from, true) : s->rename_note(from, to, true);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    rewritten = r->rewritten.size();
    there = !there;
  }
  state.counters["rewritten_notes"] = static_cast<double>(rewritten);
}

}  // namespace

BENCHMARK(BM_FolderRename)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_NoteRename)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
