// Opening a vault with and without the knowledge build, and the knowledge
// commands on an opened vault.
//
// BM_OpenKnowledge opens a vault read-only exactly as the program does,
// side by side in three ways: with the knowledge upkeep switched off, with
// the vocabulary learned (no cache), and with an accepted cache (a copy of
// the vault made of hard links to its notes, plus the cache file an earlier
// open would have written). `heap_MB` is the memory the opened session
// holds; the rows with and without the knowledge build differ by what the
// knowledge index and vocabulary take.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/commands/registration.hpp"
#include "bench_vaults.hpp"
#include "engine/vault/session.hpp"

namespace {

using engine::vault::session::Indexing;
using engine::vault::session::Session;

using bench_vaults::folder_bytes;
using bench_vaults::vault_path;

// A vault of hard links to the notes of a bench vault (copies where links
// cannot be made) with the vocabulary cache a first open writes, removed
// at exit. The bench vault itself is never written.
class CachedVault {
 public:
  static const std::filesystem::path* of(long notes) {
    static std::map<long, CachedVault> made;
    auto it = made.find(notes);
    if (it == made.end()) it = made.emplace(notes, CachedVault(notes)).first;
    return it->second.root_ ? &*it->second.root_ : nullptr;
  }
  CachedVault(CachedVault&& o) noexcept : root_(std::move(o.root_)) { o.root_.reset(); }
  ~CachedVault() {
    std::error_code ec;
    if (root_) std::filesystem::remove_all(*root_, ec);
  }

 private:
  explicit CachedVault(long notes) {
    const auto from = vault_path(notes);
    if (!std::filesystem::exists(from)) return;
    const char* tmp = std::getenv("VT_BENCH_TMP");
    const auto root = (tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path()) /
                      ("vt-knowledge-bench-" + std::to_string(::getpid()) + "-" + std::to_string(notes));
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    for (auto it = std::filesystem::recursive_directory_iterator(from); it != std::filesystem::recursive_directory_iterator();
         ++it) {
      const auto rel = std::filesystem::relative(it->path(), from);
      if (*rel.begin() == ".vellumtide") {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      const auto to = root / rel;
      if (it->is_directory()) {
        std::filesystem::create_directories(to);
      } else if (it->is_regular_file()) {
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::create_hard_link(it->path(), to, ec);
        if (ec) std::filesystem::copy_file(it->path(), to);
      }
    }
    auto s = Session::open_read_only(root, 0);
    if (!s) return;
    auto text = s->knowledge.vocab.to_json();
    if (!text) return;
    std::filesystem::create_directories(root / ".vellumtide");
    std::ofstream(root / ".vellumtide" / "knowledge-vocab.json", std::ios::binary) << *text;
    root_ = root;
  }
  std::optional<std::filesystem::path> root_;
};

std::size_t heap_in_use() {
  const auto m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// args: notes, workers (0: one per core), knowledge (0: off, 1: learned, 2: from an accepted cache)
void BM_OpenKnowledge(benchmark::State& state) {
  const long notes = state.range(0);
  const auto workers = static_cast<std::size_t>(state.range(1));
  const long mode = state.range(2);
  std::optional<std::filesystem::path> path = vault_path(notes);
  if (!std::filesystem::exists(*path)) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  if (mode == 2) {
    const auto* cached = CachedVault::of(notes);
    if (!cached) {
      state.SkipWithError("could not make the vault with a cache");
      return;
    }
    path = *cached;
  }
  std::size_t indexed = 0;
  bool accepted = false;
  double heap = 0;
  for (auto _ : state) {
    const std::size_t before = heap_in_use();
    std::optional<std::expected<Session, engine::error::Error>> s(
        Session::open_read_only(*path, workers, Indexing::OnFirstUse));
    if (!*s) {
      state.SkipWithError(s->error().message().c_str());
      return;
    }
    Session& session = **s;
    session.knowledge.enabled = mode != 0;
    session.ensure_indexed();
    indexed = session.knowledge.index.note_count();
    benchmark::DoNotOptimize(indexed);
    state.PauseTiming();
    // A read-only session that learned the vocabulary still owes its cache.
    accepted = !session.knowledge.cache_due;
    heap = static_cast<double>(heap_in_use()) - static_cast<double>(before);
    s.reset();
    state.ResumeTiming();
  }
  const double bytes = static_cast<double>(folder_bytes(vault_path(notes)));
  state.counters["knowledge_notes"] = static_cast<double>(indexed);
  state.counters["heap_MB"] = heap / 1e6;
  state.counters["heap_per_vault_byte"] = heap / bytes;
  if (mode == 2) state.counters["cache_kept"] = accepted ? 1 : 0;
}

// Every call of one knowledge command over 20 questions (or 20 notes) on an
// opened vault: the median and the worst call.
void BM_KnowledgeCommand(benchmark::State& state, const char* id) {
  auto s = bench_vaults::open_read_only(state);
  if (!s) return;
  engine::registry::Registry<Session> registry;
  (void)engine::commands::register_all(registry);
  // Questions of one to eight words and notes, taken from the vault itself.
  std::vector<json::Value> calls;
  auto paths = s->index.notes();
  const std::string id_text = id;
  for (std::size_t q = 0; q < 20; ++q) {
    const auto note = std::string(paths[(q * 7919) % paths.size()]);
    if (id_text == "knowledge.related") {
      calls.push_back({{"path", note}});
      continue;
    }
    auto text = s->read_text(note);
    std::vector<std::string> words;
    std::istringstream in(text ? *text : "");
    for (std::string w; in >> w && words.size() < 200;) {
      if (w.size() > 3 && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) words.push_back(w);
    }
    std::string question;
    for (std::size_t k = 0; k < q % 8 + 1 && k < words.size(); ++k) question += words[(k * 13 + q) % words.size()] + " ";
    calls.push_back({{"query", question.empty() ? "meeting" : question}});
  }
  std::vector<double> ms;
  for (auto _ : state) {
    for (const auto& params : calls) {
      const auto t0 = std::chrono::steady_clock::now();
      auto r = registry.run(*s, id, params);
      const auto t1 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(r);
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.back();
  state.counters["indexed_notes"] = static_cast<double>(s->knowledge.index.note_count());
  state.counters["passages"] = static_cast<double>(s->knowledge.index.passage_count());
}

void BM_KnowledgeRebuild(benchmark::State& state) {
  auto s = bench_vaults::open_read_only(state);
  if (!s) return;
  for (auto _ : state) s->knowledge_rebuild();
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

}  // namespace

BENCHMARK(BM_OpenKnowledge)
    ->ArgsProduct({{10000}, {1, 0}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_OpenKnowledge)
    ->ArgsProduct({{100000}, {0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_KnowledgeCommand, Search, "knowledge.search")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_KnowledgeCommand, Context, "knowledge.context")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_KnowledgeCommand, Related, "knowledge.related")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KnowledgeRebuild)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
