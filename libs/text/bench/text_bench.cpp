// Throughput of the text primitives on real note text (mostly ASCII with
// some accented and symbol characters).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

std::string read_notes(const std::vector<std::filesystem::path>& roots) {
  namespace fs = std::filesystem;
  std::string out;
  for (const auto& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (ec || !it->is_regular_file() || it->path().extension() != ".md") continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      out += ss.str();
      if (out.size() >= (16u << 20)) return out;
    }
  }
  return out;
}

// 0: notes of the 10000-note bench vault (pure ASCII), up to 16 MiB;
// 1: the real vaults of the shared corpora (ASCII with some accents,
// dashes and symbols).
const std::string& corpus(std::int64_t which) {
  namespace fs = std::filesystem;
  static const std::string bench_vault = [] {
    const char* v = std::getenv("VT_BENCH_VAULTS");
    return v ? read_notes({fs::path(v) / "10000"}) : std::string();
  }();
  static const std::string real = read_notes(
      {fs::path(VT_SHARED_DIR) / "corpora" / "dnd-srd", fs::path(VT_SHARED_DIR) / "corpora" / "kepano-vault"});
  return which == 0 && !bench_vault.empty() ? bench_vault : real;
}

void BM_ValidateUtf8(benchmark::State& state) {
  const std::string& s = corpus(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(text::validate_utf8(s).has_value());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.size()));
}
BENCHMARK(BM_ValidateUtf8)->Arg(0)->Arg(1);

void BM_ToLower(benchmark::State& state) {
  const std::string& s = corpus(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(text::to_lower(s));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.size()));
}
BENCHMARK(BM_ToLower)->Arg(0)->Arg(1);

}  // namespace
