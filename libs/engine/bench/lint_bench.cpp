// The lint check of every note of the 10,000-note bench vault after an open
// (titles gathered once, default settings and with spelling on), the open
// with and without the linter's learning, the per-note learning every open
// runs (on one thread), and the size of the learned state the open keeps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/lint/lint.hpp"
#include "engine/vault/session.hpp"
#include "lint/learn.hpp"
#include "vault/vault.hpp"

namespace {

using engine::vault::session::Session;

std::filesystem::path vault_path() {
  const char* root = std::getenv("VT_BENCH_VAULTS");
  return std::filesystem::path(root ? root : "vaults") / "10000";
}

void BM_LintEveryNote(benchmark::State& state) {
  if (!std::filesystem::exists(vault_path())) return state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
  auto s = Session::open_read_only(vault_path(), 0);
  if (!s) return state.SkipWithError(s.error().message().c_str());
  auto config = s->config;
  config.lint.spelling = state.range(0) != 0;
  if (!s->set_config(config)) return state.SkipWithError("configuration refused");
  std::size_t issues = 0;
  for (auto _ : state) {
    const auto titles = s->lint_titles();
    issues = 0;
    for (auto path : s->index.notes()) {
      auto checked = s->lint_check_with(std::string(path), titles);
      if (checked) issues += checked->issues.size();
    }
  }
  state.counters["notes"] = static_cast<double>(s->index.note_count());
  state.counters["issues"] = static_cast<double>(issues);
}
BENCHMARK(BM_LintEveryNote)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// What one `lint.check` pays before its note: the vault's titles, kept by
// the session while the note index's notes stay the same (0), and gathered
// and prepared again after one note changed (1).
void BM_PrepareTitles(benchmark::State& state) {
  if (!std::filesystem::exists(vault_path())) return state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
  auto s = Session::open_read_only(vault_path(), 0);
  if (!s) return state.SkipWithError(s.error().message().c_str());
  const std::string path(s->index.notes().front());
  const auto text = s->read_text(path);
  if (!text) return state.SkipWithError(text.error().message().c_str());
  benchmark::DoNotOptimize(s->lint_titles());
  for (auto _ : state) {
    if (state.range(0) != 0) {
      state.PauseTiming();
      if (!s->index.update_note(path, *text)) return state.SkipWithError("note not indexed");
      state.ResumeTiming();
    }
    auto titles = s->lint_titles();
    benchmark::DoNotOptimize(titles);
  }
}
BENCHMARK(BM_PrepareTitles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct OpenCost {
  double wall_ms = 0;
  double cpu_ms = 0;          // every thread of the process
  double merging_cpu_ms = 0;  // the thread that merges the notes in order
};

double ms_of(const timespec& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6; }

// Opens the vault as an open does, on `workers` threads (0: every core),
// learning or not; the release of the session left out.
OpenCost open_cost(bool learn, std::size_t workers) {
  timespec wall0{}, cpu0{}, thread0{}, wall1{}, cpu1{}, thread1{};
  ::clock_gettime(CLOCK_MONOTONIC, &wall0);
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread0);
  auto vault = ::vault::Vault::open_read_only(vault_path());
  if (!vault) return {};
  std::optional<Session> s(Session::with_vault(std::move(*vault), engine::prefs::config::SessionConfig::make_default()));
  s->lint.learn_at_index = learn;
  s->set_workers(workers);
  while (!s->index_step(engine::vault::indexing::Budget::unlimited()).finished) {
  }
  ::clock_gettime(CLOCK_MONOTONIC, &wall1);
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread1);
  s.reset();
  return {ms_of(wall1) - ms_of(wall0), ms_of(cpu1) - ms_of(cpu0), ms_of(thread1) - ms_of(thread0)};
}

// The two opens alternate in pairs, each pair in the other order than the
// one before (without, with; with, without; ...), so both meet the same load
// and neither always follows the other. Reported: the medians of each, the
// added share of wall time between the medians, and the added share of
// each pair (wall time of its open with over its open without) at its
// median and quartiles, which a change of load between pairs moves less.
// The argument is the number of workers, 0 for every core; the pairs are
// fewer for the slower open on one worker.
void BM_OpenWithAndWithoutLearning(benchmark::State& state) {
  if (!std::filesystem::exists(vault_path())) return state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
  const auto workers = static_cast<std::size_t>(state.range(0));
  const int pairs = workers == 1 ? 11 : 21;
  std::vector<OpenCost> with, without;
  for (auto _ : state) {
    for (int pair = 0; pair < pairs; ++pair) {
      if (pair % 2 == 0) {
        without.push_back(open_cost(false, workers));
        with.push_back(open_cost(true, workers));
      } else {
        with.push_back(open_cost(true, workers));
        without.push_back(open_cost(false, workers));
      }
    }
  }
  const auto at = [](std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
  };
  const auto median = [&](const std::vector<OpenCost>& runs, double OpenCost::*field) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.*field);
    return at(std::move(v), 0.5);
  };
  std::vector<double> added;
  for (std::size_t i = 0; i < with.size(); ++i) added.push_back(100.0 * (with[i].wall_ms / without[i].wall_ms - 1.0));
  const double a = median(with, &OpenCost::wall_ms), b = median(without, &OpenCost::wall_ms);
  state.counters["pairs"] = static_cast<double>(with.size());
  state.counters["with_ms"] = a;
  state.counters["without_ms"] = b;
  state.counters["added_percent"] = 100.0 * (a - b) / b;
  state.counters["pair_added_p25"] = at(added, 0.25);
  state.counters["pair_added_median"] = at(added, 0.5);
  state.counters["pair_added_p75"] = at(added, 0.75);
  state.counters["cpu_with_ms"] = median(with, &OpenCost::cpu_ms);
  state.counters["cpu_without_ms"] = median(without, &OpenCost::cpu_ms);
  state.counters["merge_with_ms"] = median(with, &OpenCost::merging_cpu_ms);
  state.counters["merge_without_ms"] = median(without, &OpenCost::merging_cpu_ms);
}
BENCHMARK(BM_OpenWithAndWithoutLearning)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// What the open adds per note for the linter, all notes on one thread:
// each note learned alone (0), and as the open learns them, one table per
// thread reused and the words interned into the vault's (1).
void BM_LearnEveryNote(benchmark::State& state) {
  if (!std::filesystem::exists(vault_path())) return state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
  auto s = Session::open_read_only(vault_path(), 0);
  if (!s) return state.SkipWithError(s.error().message().c_str());
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  for (auto path : s->index.notes()) {
    if (auto t = s->read_text(std::string(path))) {
      bytes += t->size();
      texts.push_back(std::move(*t));
    }
  }
  for (auto _ : state) {
    if (state.range(0) == 0) {
      for (const auto& t : texts) {
        auto learned = lint::learn::learn(t);
        benchmark::DoNotOptimize(learned);
      }
    } else {
      lint::words::WordTable vault_words;
      engine::lint::ParallelInterner interner(vault_words);
      for (const auto& t : texts) {
        auto learned = interner.learn(t);
        benchmark::DoNotOptimize(learned);
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["notes"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_LearnEveryNote)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Bytes of the learned votes, words and counts (containers and strings).
void BM_LearnedStateBytes(benchmark::State& state) {
  if (!std::filesystem::exists(vault_path())) return state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
  auto s = Session::open_read_only(vault_path(), 0);
  if (!s) return state.SkipWithError(s.error().message().c_str());
  double bytes = 0;
  for (auto _ : state) {
    const auto& l = s->lint;
    bytes = 0;
    // A map node holds the key, the value, the next pointer and the hash.
    for (const auto& [path, note] : l.notes) {
      bytes += static_cast<double>(sizeof(path) + sizeof(note) + 2 * sizeof(void*));
      bytes += static_cast<double>(path.capacity() > 15 ? path.capacity() : 0);
    }
    bytes += static_cast<double>(l.word_lists.capacity());
    bytes += static_cast<double>(l.notes.bucket_count() * sizeof(void*));
    bytes += static_cast<double>(l.words.memory() + l.word_counts.capacity() * sizeof(std::uint32_t));
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["learned_MB"] = bytes / 1e6;
  state.counters["words"] = static_cast<double>(s->lint.words.size());
  state.counters["word_lists_MB"] = static_cast<double>(s->lint.word_lists.size()) / 1e6;
}
BENCHMARK(BM_LearnedStateBytes)->Iterations(1);

}  // namespace
