// Renames with link rewriting on a copy of the 10,000-note bench vault: the
// folder holding about a quarter of the notes, and the note with the most
// linking notes. Each iteration renames there and the next one back, so
// every iteration does the same work; the counters give its size.
//
// The vault's own links are mostly by name and survive a move unchanged, so
// the `Linked` variants first add links by path to the copy: 5,000 notes
// outside the folder each link a note in it, and 2,000 notes each link one
// note, in every form a rename rewrites (wiki link and embed by path, a
// Markdown link relative to the linking note, a rooted one, and a reference
// definition).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// The vault's notes (vault paths, byte order).
std::vector<std::string> notes_of(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && e.path().extension() == ".md") out.push_back(e.path().lexically_relative(root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// `target` written from `source` relative to the source's folder.
std::string relative_to(const std::string& source, const std::string& target) {
  return fs::path(target).lexically_relative(fs::path(source).parent_path()).generic_string();
}

std::string percent_spaces(std::string_view path) {
  std::string out;
  for (char c : path) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

// Appends to `source` links to `target` (a vault path ending in `.md`),
// the form chosen by `k`.
void add_link(const fs::path& root, const std::string& source, const std::string& target, std::size_t k) {
  const std::string stem = target.substr(0, target.size() - 3);
  std::string line;
  switch (k % 5) {
    case 0: line = "See [[" + stem + "]] and [[" + stem + "|this one]]."; break;
    case 1: line = "![[" + target + "]]"; break;
    case 2: line = "See [it](" + percent_spaces(relative_to(source, target)) + ")."; break;
    case 3: line = "See [it](</" + target + "> \"Title\")."; break;
    default: line = "See [it][ref" + std::to_string(k) + "].\n\n[ref" + std::to_string(k) + "]: <" + relative_to(source, target) + ">"; break;
  }
  std::ofstream(root / source, std::ios::app) << "\n" << line << "\n";
}

std::optional<Session> open_copy(benchmark::State& state, const Copy& copy) {
  auto s = Session::open_with(copy.root, engine::prefs::config::SessionConfig{}, 0);
  if (!s) {
    state.SkipWithError(s.error().message().c_str());
    return std::nullopt;
  }
  return std::move(*s);
}

// Renames `from` to `to` in the first iteration, back in the next, and so
// on, through `rename(a, b)`; the number of notes the last one rewrote, or
// nothing when one failed (the benchmark is then marked as failed).
template <class Rename>
std::optional<std::size_t> there_and_back(benchmark::State& state, const std::string& from, const std::string& to,
                                          Rename rename) {
  std::size_t rewritten = 0;
  bool there = false;
  for (auto _ : state) {
    auto r = there ? rename(to, from) : rename(from, to);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return std::nullopt;
    }
    rewritten = r->rewritten.size();
    there = !there;
  }
  return rewritten;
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
  const auto rewritten = there_and_back(state, "projects", "projects renamed",
                                        [&](const std::string& a, const std::string& b) { return s->rename_folder(a, b, true); });
  if (!rewritten) return;
  state.counters["moved_notes"] = static_cast<double>(moved);
  state.counters["linking_notes"] = static_cast<double>(*rewritten);
}

// `projects/` with 5,000 notes outside it linking its notes by path.
void BM_FolderRenameLinked(benchmark::State& state) {
  const fs::path source = bench_vault(state.range(0));
  if (!fs::exists(source / "projects")) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  Copy copy(source);
  std::vector<std::string> inside, outside;
  for (auto& p : notes_of(copy.root)) (p.starts_with("projects/") ? inside : outside).push_back(std::move(p));
  const std::size_t linking = std::min<std::size_t>(5000, outside.size());
  for (std::size_t k = 0; k < linking; ++k) add_link(copy.root, outside[k], inside[k % inside.size()], k);
  auto s = open_copy(state, copy);
  if (!s) return;
  const auto rewritten = there_and_back(state, "projects", "projects renamed",
                                        [&](const std::string& a, const std::string& b) { return s->rename_folder(a, b, true); });
  if (!rewritten) return;
  state.counters["moved_notes"] = static_cast<double>(inside.size());
  state.counters["linking_notes"] = static_cast<double>(linking);
  state.counters["rewritten_notes"] = static_cast<double>(*rewritten);
}

// One note linked by 2,000 notes at several depths, moved to another folder.
void BM_NoteRenameLinked(benchmark::State& state) {
  const fs::path source = bench_vault(state.range(0));
  if (!fs::exists(source / "projects")) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  Copy copy(source);
  std::vector<std::string> all = notes_of(copy.root);
  std::string from;
  for (const auto& p : all) {
    if (p.starts_with("projects/")) {
      from = p;
      break;
    }
  }
  std::size_t linking = 0;
  for (std::size_t k = 0; k < all.size() && linking < 2000; ++k) {
    if (all[k] == from) continue;
    add_link(copy.root, all[k], from, linking++);
  }
  auto s = open_copy(state, copy);
  if (!s) return;
  const std::string to = "renamed/" + from.substr(from.rfind('/') + 1);
  const auto rewritten =
      there_and_back(state, from, to, [&](const std::string& a, const std::string& b) { return s->rename_note(a, b, true); });
  if (!rewritten) return;
  state.counters["linking_notes"] = static_cast<double>(linking);
  state.counters["rewritten_notes"] = static_cast<double>(*rewritten);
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
  const auto rewritten =
      there_and_back(state, from, to, [&](const std::string& a, const std::string& b) { return s->rename_note(a, b, true); });
  if (!rewritten) return;
  state.counters["rewritten_notes"] = static_cast<double>(*rewritten);
}

}  // namespace

BENCHMARK(BM_FolderRename)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_NoteRename)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_FolderRenameLinked)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK(BM_NoteRenameLinked)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
