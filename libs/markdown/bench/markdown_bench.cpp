// Parsing speed over the notes of the 10,000-note bench vault, in bytes per
// second on one core. The files are read before timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/document.hpp"

namespace {

// Reads the notes on the first call and keeps them for the life of the process. The library may
// run a benchmark function several times while settling its iteration count, and later runs reuse
// the same vector.
const std::vector<std::string>& vault_notes() {
  static const std::vector<std::string> notes = [] {
    std::vector<std::string> out;
    const char* root = std::getenv("VT_BENCH_VAULTS");
    if (root == nullptr) return out;
    const std::filesystem::path dir = std::filesystem::path(root) / "10000";
    std::error_code ec;
    // The error_code forms end the walk instead of throwing when the folder can't be opened or
    // advanced through. A missing folder thus gives an empty list, which BM_ParseVault reports as
    // skipped, just like an unset variable.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file() || it->path().extension() != ".md") continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      out.push_back(ss.str());
    }
    return out;
  }();
  return notes;
}

void BM_ParseVault(benchmark::State& state) {
  const auto& notes = vault_notes();
  if (notes.empty()) {
    state.SkipWithError("set VT_BENCH_VAULTS to a folder holding the 10000-note vault");
    return;
  }
  std::size_t bytes = 0;
  for (const auto& n : notes) bytes += n.size();
  std::size_t items = 0;
  for (auto _ : state) {
    for (const auto& n : notes) {
      // The document is built and destroyed within each pass, so freeing its text and items is
      // timed too.
      markdown::Document d = markdown::parse(n);
      items += d.items.size();
      benchmark::DoNotOptimize(d);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["notes"] = static_cast<double>(notes.size());
  benchmark::DoNotOptimize(items);
}
BENCHMARK(BM_ParseVault)->Unit(benchmark::kMillisecond);

}  // namespace
