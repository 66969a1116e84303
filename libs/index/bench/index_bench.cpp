// Building both indexes of a whole vault, and queries on the result.
//
// Vaults come from $VT_BENCH_VAULTS/{10000,100000}. Memory is counted by a
// replacement of the global allocation functions (usable sizes, so malloc's
// rounding is included) and reported as counters relative to the vault's
// bytes: `live_x` after the build, `peak_x` during it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "index/build.hpp"
#include "index/index.hpp"
#include "index/search/load.hpp"
#include "index/search/search_index.hpp"
#include "markdown/document.hpp"

namespace {

// Allocations are counted only while a memory benchmark runs, so that the
// timings pay nothing for it.
std::atomic<bool> g_counting{false};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(void* p) {
  if (!p || !g_counting.load(std::memory_order_relaxed)) return;
  auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t now = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  if (g_counting.load(std::memory_order_relaxed))
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

struct Vault {
  std::vector<std::pair<std::string, std::string>> notes;  // path, text
  std::vector<std::string> files;
  std::size_t bytes = 0;
};

std::string vault_dir(const std::string& n) {
  const char* root = std::getenv("VT_BENCH_VAULTS");
  return root ? std::string(root) + "/" + n : std::string();
}

Vault read_vault(const std::string& dir) {
  Vault v;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), dir).generic_string();
    if (rel.starts_with(".")) continue;
    if (e.path().extension() == ".md") {
      std::ifstream in(e.path(), std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      v.bytes += text.size();
      v.notes.emplace_back(std::move(rel), std::move(text));
    } else {
      v.files.push_back(std::move(rel));
    }
  }
  return v;
}

struct Built {
  vt::index::index::Index index;
  vt::index::search::SearchIndex search;
};

void build(const Vault& v, Built& b) {
  for (const std::string& f : v.files) (void)b.index.add_file(f);
  for (const auto& [p, t] : v.notes) {
    auto nb = vt::index::build_note(p, t);
    if (!nb) continue;
    b.index.insert(std::move(nb->note));
    b.search.put(std::move(nb->doc));
  }
}

const Vault& cached(const std::string& n) {
  static std::map<std::string, Vault> vaults;
  auto it = vaults.find(n);
  if (it == vaults.end()) it = vaults.emplace(n, read_vault(vault_dir(n))).first;
  return it->second;
}

bool have(benchmark::State& state, const std::string& n) {
  if (vault_dir(n).empty() || !fs::exists(vault_dir(n) + "/.done")) {
    state.SkipWithError("set VT_BENCH_VAULTS to a folder with generated vaults");
    return false;
  }
  return true;
}

void BM_ReadVault(benchmark::State& state) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  std::size_t bytes = 0;
  for (auto _ : state) {
    Vault v = read_vault(vault_dir(n));
    bytes = v.bytes;
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_BuildFromMemory(benchmark::State& state) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  const Vault& v = cached(n);
  for (auto _ : state) {
    auto b = std::make_unique<Built>();
    build(v, *b);
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.counters["notes"] = static_cast<double>(v.notes.size());
  state.counters["vault_MB"] = static_cast<double>(v.bytes) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(v.bytes * state.iterations()));
}

// Memory of a build relative to the vault's bytes: `live_x` once built,
// `peak_x` at the highest point during the build.
void BM_BuildMemory(benchmark::State& state) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  const Vault& v = cached(n);
  double live = 0, peak = 0;
  for (auto _ : state) {
    g_live.store(0);
    g_peak.store(0);
    g_counting.store(true);
    auto b = std::make_unique<Built>();
    build(v, *b);
    live = static_cast<double>(g_live.load());
    peak = static_cast<double>(g_peak.load());
    g_counting.store(false);
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.counters["live_x"] = live / static_cast<double>(v.bytes);
  state.counters["peak_x"] = peak / static_cast<double>(v.bytes);
}

// The two halves of a build: deriving every note's record and document
// (which threads can share) and storing them in the indexes (one thread).
void BM_BuildNotesOnly(benchmark::State& state) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  const Vault& v = cached(n);
  for (auto _ : state)
    for (const auto& [p, t] : v.notes) benchmark::DoNotOptimize(vt::index::build_note(p, t));
}

void BM_MergeOnly(benchmark::State& state) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  const Vault& v = cached(n);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<vt::index::NoteBuild> notes;
    notes.reserve(v.notes.size());
    for (const auto& [p, t] : v.notes)
      if (auto nb = vt::index::build_note(p, t)) notes.push_back(std::move(*nb));
    auto b = std::make_unique<Built>();
    state.ResumeTiming();
    for (const std::string& f : v.files) (void)b->index.add_file(f);
    const int part = static_cast<int>(state.range(1));  // 0 both, 1 note index, 2 search index
    for (auto& nb : notes) {
      if (part != 2) b->index.insert(std::move(nb.note));
      if (part != 1) b->search.put(std::move(nb.doc));
    }
    state.PauseTiming();
    std::size_t dt = 0;
    for (const auto& path : b->search.paths()) dt += b->search.doc(path)->term_count();
    state.counters["terms"] = static_cast<double>(b->search.term_count());
    state.counters["doc_terms"] = static_cast<double>(dt);
    notes.clear();
    b.reset();
    state.ResumeTiming();
  }
}

// The bulk entry of a whole note index: records made on several threads
// (each note on the next one, as the session's workers make them, so that
// their memory lies scattered over the threads' arenas), staged in order,
// then entered on all cores. It times the note index's tail of an open.
void BM_EnterStaged(benchmark::State& state) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  const Vault& v = cached(n);
  const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::optional<vt::index::index::PreparedNote>> notes(v.notes.size());
    {
      std::vector<std::jthread> pool;
      for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
          for (std::size_t i = t; i < v.notes.size(); i += threads)
            if (auto nb = vt::index::build_note(v.notes[i].first, v.notes[i].second, {.record = true, .doc = false}))
              notes[i] = std::move(nb->note);
        });
    }
    auto index = std::make_unique<vt::index::index::Index>();
    state.ResumeTiming();
    for (auto& note : notes)
      if (note) index->stage(std::move(*note));
    index->enter_staged(threads);
    benchmark::DoNotOptimize(index->unresolved_count());
    state.PauseTiming();
    notes.clear();
    index.reset();
    state.ResumeTiming();
  }
}

// A model of the session's parallel open made of this library's pieces:
// workers derive the notes, one thread stores them in order as they become
// ready. It times the indexes' share without listing or reading files; the
// session's own open is BM_Open of the engine's suite.
void BM_ModelOfParallelOpen(benchmark::State& state) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  const Vault& v = cached(n);
  const auto workers = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {
    auto b = std::make_unique<Built>();
    const std::size_t count = v.notes.size();
    std::vector<std::optional<vt::index::NoteBuild>> slots(count);
    std::unique_ptr<std::atomic<std::uint8_t>[]> ready(new std::atomic<std::uint8_t>[count]);
    for (std::size_t i = 0; i < count; ++i) ready[i].store(0);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w)
      pool.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
          if (auto nb = vt::index::build_note(v.notes[i].first, v.notes[i].second)) slots[i] = std::move(*nb);
          ready[i].store(1, std::memory_order_release);
          ready[i].notify_one();
        }
      });
    for (const std::string& f : v.files) (void)b->index.add_file(f);
    for (std::size_t i = 0; i < count; ++i) {
      ready[i].wait(0, std::memory_order_acquire);
      if (!slots[i]) continue;
      b->index.insert(std::move(slots[i]->note));
      b->search.put(std::move(slots[i]->doc));
      slots[i].reset();
    }
    for (auto& t : pool) t.join();
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
}

// The search index alone as a whole-vault load builds it (documents built
// with the loader's vocabulary, filed in order, then finished), on one
// thread: the work a first-use `search` shares out to its workers.
void BM_LoadSearchIndex(benchmark::State& state) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  const Vault& v = cached(n);
  for (auto _ : state) {
    auto search = std::make_unique<vt::index::search::SearchIndex>();
    {
      vt::index::search::Loader loader(*search, 1, v.notes.size());
      for (std::size_t i = 0; i < v.notes.size(); ++i) {
        auto nb = vt::index::build_note(v.notes[i].first, v.notes[i].second, {.record = false, .doc = true},
                                        &loader.vocabulary(0, static_cast<std::uint32_t>(i)));
        if (nb) loader.add(std::move(nb->doc));
      }
      loader.finish(1);
    }
    state.PauseTiming();
    search.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(v.bytes * state.iterations()));
}

// The end of a whole-vault load alone, on every thread: the documents are
// built beforehand (untimed) by as many workers as a session uses, each
// with its own vocabulary and taking every workers-th note as the session's
// workers about do, and filed in order; the timed part is `finish`, which
// merges the vocabularies, re-keys the documents and fills the postings.
void BM_LoadFinish(benchmark::State& state) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  const Vault& v = cached(n);
  const std::size_t workers =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, vt::index::search::Loader::MAX_WORKERS);
  for (auto _ : state) {
    state.PauseTiming();
    auto search = std::make_unique<vt::index::search::SearchIndex>();
    {
      vt::index::search::Loader loader(*search, workers, v.notes.size());
      std::vector<std::optional<vt::index::search::doc::Doc>> docs(v.notes.size());
      {
        std::vector<std::jthread> pool;
        for (std::size_t w = 0; w < workers; ++w)
          pool.emplace_back([&, w] {
            for (std::size_t i = w; i < v.notes.size(); i += workers) {
              auto nb = vt::index::build_note(v.notes[i].first, v.notes[i].second, {.record = false, .doc = true},
                                              &loader.vocabulary(w, static_cast<std::uint32_t>(i)));
              if (nb) docs[i] = std::move(nb->doc);
            }
          });
      }
      for (auto& d : docs)
        if (d) loader.add(std::move(*d));
      docs.clear();
      state.ResumeTiming();
      loader.finish(workers);
      state.PauseTiming();
    }
    search.reset();
    state.ResumeTiming();
  }
}

// The note parser alone, for scale: the rest of a build is the indexes' own.
void BM_ParseOnly(benchmark::State& state) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  const Vault& v = cached(n);
  for (auto _ : state)
    for (const auto& [p, t] : v.notes) benchmark::DoNotOptimize(markdown::parse(t));
  state.SetBytesProcessed(static_cast<std::int64_t>(v.bytes * state.iterations()));
}

void BM_BuildWithRead(benchmark::State& state) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  for (auto _ : state) {
    Vault v = read_vault(vault_dir(n));
    auto b = std::make_unique<Built>();
    build(v, *b);
    benchmark::DoNotOptimize(b);
  }
}

void run_query(benchmark::State& state, const char* text) {
  std::string n = std::to_string(state.range(0));
  if (!have(state, n)) return;
  static std::map<std::string, std::unique_ptr<Built>> built;
  auto& b = built[n];
  if (!b) {
    b = std::make_unique<Built>();
    build(cached(n), *b);
  }
  auto q = vt::index::search::query::SearchQuery::parse_with(text, false);
  if (!q) {
    state.SkipWithError(q.error().message().c_str());
    return;
  }
  std::size_t hits = 0;
  for (auto _ : state) {
    auto h = b->search.search(*q, 20);
    hits = h.size();
    benchmark::DoNotOptimize(h);
  }
  state.counters["hits"] = static_cast<double>(hits);
}

// Words common in the generated vaults: frequent, and a rarer pair.
void BM_QueryTwoWords(benchmark::State& state) { run_query(state, "anan anelpol"); }
void BM_QueryTwoRareWords(benchmark::State& state) { run_query(state, "katraan dataven"); }
void BM_QueryPhrase(benchmark::State& state) { run_query(state, "\"ananda anandane\""); }

}  // namespace

BENCHMARK(BM_ReadVault)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BuildFromMemory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildMemory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BuildNotesOnly)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MergeOnly)->Args({10000, 0})->Args({10000, 1})->Args({10000, 2})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EnterStaged)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModelOfParallelOpen)->Args({10000, 4})->Args({10000, 8})->Args({100000, 8})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadSearchIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFinish)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ParseOnly)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BuildWithRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_QueryTwoWords)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryTwoRareWords)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryPhrase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
