// The per-note analysis alone, on one thread: every note of a bench vault
// read into memory first, then cut, scanned and counted into one lexicon as
// the open does it. Reports words per second and the bytes analysed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "knowledge/analysis.hpp"
#include "knowledge/tokens.hpp"

namespace {

// The texts of the vault's notes in path order, read once per process.
const std::vector<std::string>& vault_texts(long notes) {
  static std::vector<std::string> texts;
  static long loaded = -1;
  if (loaded == notes) return texts;
  texts.clear();
  loaded = notes;
  const char* root = std::getenv("VT_BENCH_VAULTS");
  const auto dir = std::filesystem::path(root ? root : "vaults") / std::to_string(notes);
  if (!std::filesystem::exists(dir)) return texts;
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".md") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    texts.push_back(std::move(s).str());
  }
  return texts;
}

void BM_AnalyseVault(benchmark::State& state) {
  const auto& texts = vault_texts(state.range(0));
  if (texts.empty()) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  std::size_t bytes = 0;
  std::size_t words = 0;
  for (const auto& t : texts) {
    bytes += t.size();
    knowledge::tokens::WordScanner scan(t);
    while (scan.next()) ++words;
  }
  for (auto _ : state) {
    // A new lexicon each round, as at every open.
    auto lexicon = std::make_shared<knowledge::Lexicon>();
    std::size_t passages = 0;
    for (const auto& t : texts) {
      auto note = knowledge::analysis::analyse(t, lexicon);
      if (note) passages += note->passages.size();
    }
    benchmark::DoNotOptimize(passages);
  }
  knowledge::analysis::release_scratch();
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
  state.counters["words"] = static_cast<double>(words);
  state.counters["words/s"] =
      benchmark::Counter(static_cast<double>(words * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyseVault)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The word scanner alone over the same texts: the floor under the analysis.
void BM_ScanWords(benchmark::State& state) {
  const auto& texts = vault_texts(state.range(0));
  if (texts.empty()) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  for (auto _ : state) {
    std::size_t words = 0;
    for (const auto& t : texts) {
      knowledge::tokens::WordScanner scan(t);
      while (scan.next()) ++words;
    }
    benchmark::DoNotOptimize(words);
  }
}
BENCHMARK(BM_ScanWords)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
