// The knowledge build's share of opening a vault, and the knowledge commands
// on an opened vault.
//
// BM_KnowledgeBuild replays what the open adds for knowledge retrieval over
// notes already read: the per-note analysis on the workers, then the merge
// into the passage index and, without a cache, the vocabulary (with one, the
// cache text is read back instead). Set against BM_Open of session_bench it
// gives the open with and without the knowledge build.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/commands/registration.hpp"
#include "engine/vault/session.hpp"
#include "knowledge/analysis.hpp"
#include "knowledge/index.hpp"
#include "knowledge/vocab.hpp"

namespace {

using engine::vault::session::Session;

std::filesystem::path vault_path(long notes) {
  const char* root = std::getenv("VT_BENCH_VAULTS");
  return std::filesystem::path(root ? root : "vaults") / std::to_string(notes);
}

struct Note {
  std::string path;
  std::string text;
};

const std::vector<Note>& notes_of(long count) {
  static std::map<long, std::vector<Note>> cache;
  auto& out = cache[count];
  if (!out.empty()) return out;
  const auto root = vault_path(count);
  if (!std::filesystem::exists(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || e.path().extension() != ".md") continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out.push_back({std::filesystem::relative(e.path(), root).string(), ss.str()});
  }
  std::sort(out.begin(), out.end(), [](const Note& a, const Note& b) { return a.path < b.path; });
  return out;
}

std::vector<knowledge::analysis::NoteTerms> analyse_all(const std::vector<Note>& notes, std::size_t workers) {
  std::vector<knowledge::analysis::NoteTerms> out(notes.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < notes.size(); i = next.fetch_add(1)) {
      if (auto a = knowledge::analysis::analyse(notes[i].text)) out[i] = std::move(*a);
    }
  };
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
  work();
  return out;
}

// args: notes, workers (0: all cores), cached (0 or 1)
void BM_KnowledgeBuild(benchmark::State& state) {
  const auto& notes = notes_of(state.range(0));
  if (notes.empty()) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  const std::size_t workers =
      state.range(1) == 0 ? std::min<std::size_t>(std::thread::hardware_concurrency(), 16) : state.range(1);
  const bool cached = state.range(2) != 0;
  std::string cache;
  {
    auto terms = analyse_all(notes, workers);
    knowledge::vocab::Vocab v;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (!v.learn(notes[i].path, terms[i])) (void)v.replace(notes[i].path, {});
    }
    cache = *v.to_json();
  }
  std::size_t indexed = 0;
  std::size_t learned = 0;
  for (auto _ : state) {
    auto terms = analyse_all(notes, workers);
    auto lexicon = std::make_shared<knowledge::Lexicon>();
    knowledge::index::Index index(lexicon);
    knowledge::vocab::Vocab vocab(lexicon);
    if (cached) vocab = *knowledge::vocab::Vocab::from_json(cache, lexicon);
    // As the session's upkeep does it.
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (!index.update(notes[i].path, terms[i])) {
        vocab.remove(notes[i].path);
        continue;
      }
      if (!cached && !vocab.learn(notes[i].path, terms[i])) (void)vocab.replace(notes[i].path, {});
    }
    indexed = index.note_count();
    learned = vocab.note_count();
    benchmark::DoNotOptimize(indexed);
    state.PauseTiming();
    {
      auto gone = std::move(index);
      auto gone_vocab = std::move(vocab);
    }
    state.ResumeTiming();
  }
  state.counters["indexed_notes"] = static_cast<double>(indexed);
  state.counters["learned_notes"] = static_cast<double>(learned);
  state.counters["cache_MB"] = static_cast<double>(cache.size()) / 1e6;
}

// Every call of one knowledge command over 20 questions (or 20 notes) on an
// opened vault: the median and the worst call.
void BM_KnowledgeCommand(benchmark::State& state, const char* id) {
  const auto path = vault_path(state.range(0));
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  auto s = Session::open_read_only(path, 0);
  if (!s) {
    state.SkipWithError(s.error().message().c_str());
    return;
  }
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
  const auto path = vault_path(state.range(0));
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  auto s = Session::open_read_only(path, 0);
  if (!s) {
    state.SkipWithError(s.error().message().c_str());
    return;
  }
  for (auto _ : state) s->knowledge_rebuild();
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

}  // namespace

BENCHMARK(BM_KnowledgeBuild)->ArgsProduct({{10000}, {1, 0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KnowledgeBuild)->ArgsProduct({{100000}, {0}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_KnowledgeCommand, Search, "knowledge.search")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_KnowledgeCommand, Context, "knowledge.context")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_KnowledgeCommand, Related, "knowledge.related")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_KnowledgeRebuild)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
