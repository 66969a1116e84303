// The lint check of every note of the 10,000-note bench vault after an open
// (titles gathered once, default settings and with spelling on), the
// per-note learning every open runs (on one thread), and the size of the
// learned state the open keeps.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/vault/session.hpp"
#include "lint/learn.hpp"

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

// What the open adds per note for the linter, all notes on one thread.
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
    for (const auto& t : texts) {
      auto learned = lint::learn::learn(t);
      benchmark::DoNotOptimize(learned);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["notes"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_LearnEveryNote)->Unit(benchmark::kMillisecond);

// Bytes of the learned votes, words and counts (containers and strings).
void BM_LearnedStateBytes(benchmark::State& state) {
  if (!std::filesystem::exists(vault_path())) return state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
  auto s = Session::open_read_only(vault_path(), 0);
  if (!s) return state.SkipWithError(s.error().message().c_str());
  double bytes = 0;
  for (auto _ : state) {
    const auto& l = s->lint;
    bytes = 0;
    for (const auto& [path, vote] : l.votes) bytes += 64 + path.capacity() + sizeof(vote);
    for (const auto& [path, ids] : l.note_words) bytes += 64 + path.capacity() + ids.capacity() * sizeof(std::uint32_t);
    for (const auto& w : l.words) bytes += sizeof(std::string) + (w.capacity() > 15 ? w.capacity() : 0);
    bytes += static_cast<double>(l.word_counts.capacity() * sizeof(std::uint32_t));
    bytes += static_cast<double>(l.word_ids.size()) * (48 + sizeof(std::string));
    for (const auto& [w, id] : l.word_ids) bytes += w.capacity() > 15 ? w.capacity() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["learned_MB"] = bytes / 1e6;
  state.counters["words"] = static_cast<double>(s->lint.words.size());
}
BENCHMARK(BM_LearnedStateBytes)->Iterations(1);

}  // namespace
