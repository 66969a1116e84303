// The block parser against the full note parser on the same notes, the JSON
// tools on 1 MiB texts, and the case-blind search over a 4 MiB note.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "blocks/find.hpp"
#include "blocks/json.hpp"
#include "blocks/parse.hpp"
#include "markdown/document.hpp"

namespace {

namespace fs = std::filesystem;

// The notes of the 10,000-note bench vault, in path order, read once.
const std::vector<std::string>& vault_notes() {
  // The lambda runs on the first call only, and callers fetch the vector before their timed loop,
  // so disk reads never count in a measurement.
  static const std::vector<std::string> notes = [] {
    std::vector<std::string> out;
    const char* root = std::getenv("VT_BENCH_VAULTS");
    const fs::path dir = fs::path(root ? root : "vaults") / "10000";
    // A missing directory leaves an empty vector that is kept for the rest of the run; the
    // benchmarks that use it turn that into a skip.
    if (!fs::exists(dir)) return out;
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file() && e.path().extension() == ".md") paths.push_back(e.path());
    }
    // Directory iteration has no specified order. Sorting keeps the notes that four_mib() picks
    // the same from run to run.
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  return notes;
}

// Both parsers go through this one loop, so their figures differ only by the parser passed in.
template <typename Parse>
void over_notes(benchmark::State& state, Parse parse) {
  const auto& notes = vault_notes();
  if (notes.empty()) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  std::size_t bytes = 0;
  for (const auto& n : notes) bytes += n.size();
  for (auto _ : state) {
    // One iteration parses the whole vault, so a reported time is per vault, not per note, and
    // `bytes` is the size of one such pass.
    for (const auto& n : notes) benchmark::DoNotOptimize(parse(n));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ParseBlocks(benchmark::State& state) {
  over_notes(state, [](const std::string& n) { return blocks::parse::parse_blocks(n); });
}
BENCHMARK(BM_ParseBlocks)->Unit(benchmark::kMillisecond);

void BM_MarkdownParse(benchmark::State& state) {
  over_notes(state, [](const std::string& n) { return markdown::parse(n); });
}
BENCHMARK(BM_MarkdownParse)->Unit(benchmark::kMillisecond);

// About 1 MiB of records with strings, numbers and nesting.
std::string json_mib() {
  std::string out = "[";
  // A record takes roughly 100 bytes, so stopping 200 short of the limit leaves room for the last
  // record and the closing bracket.
  for (int i = 0; out.size() < blocks::json::kMaxJsonBytes - 200; ++i) {
    if (i) out += ", ";
    out += "{\"id\": " + std::to_string(i) + ", \"name\": \"item \\\"" + std::to_string(i) +
           "\\\"\", \"tags\": [\"a\", \"b\"], \"score\": 1.5e3, \"ok\": true, \"none\": null}";
  }
  return out + "]";
}

// Works for results with and without a value, since only success is tested; a refusal is reported
// as an error instead of being timed as a fast run.
template <typename Tool>
void json_tool(benchmark::State& state, const std::string& text, Tool tool) {
  for (auto _ : state) {
    auto r = tool(text);
    if (!r) state.SkipWithError("refused");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_FormatJson(benchmark::State& state) {
  static const std::string text = json_mib();
  json_tool(state, text, blocks::json::format_json);
}
BENCHMARK(BM_FormatJson)->Unit(benchmark::kMillisecond);

void BM_MinifyJson(benchmark::State& state) {
  static const std::string text = json_mib();
  json_tool(state, text, blocks::json::minify_json);
}
BENCHMARK(BM_MinifyJson)->Unit(benchmark::kMillisecond);

// 1 MiB nested 100,000 deep, a long string at the bottom.
void BM_CheckJsonDeep(benchmark::State& state) {
  static const std::string text = [] {
    const std::size_t depth = 100000;
    // The brackets take 2 * 100,000 bytes and the quotes 2, so the filler is 848,574 bytes and the
    // text is exactly kMaxJsonBytes long, the largest size still accepted.
    const std::size_t filler = blocks::json::kMaxJsonBytes - 2 * depth - 2;
    return std::string(depth, '[') + "\"" + std::string(filler, 'x') + "\"" + std::string(depth, ']');
  }();
  json_tool(state, text, blocks::json::check_json);
}
BENCHMARK(BM_CheckJsonDeep)->Unit(benchmark::kMillisecond);

// The first notes of the vault, in path order, up to 4 MiB: the text
// `rg -j1 -i -F -c` is compared with.
const std::string& four_mib() {
  static const std::string text = [] {
    std::string out;
    for (const auto& n : vault_notes()) {
      // Stops at the first note that would pass 4,194,304 bytes and does not look for a smaller
      // one later, so the text is an unbroken run of whole notes.
      if (out.size() + n.size() > (std::size_t{4} << 20)) break;
      out += n;
    }
    // Written at most once, while the text is first built, and so outside the timed loop.
    if (const char* dump = std::getenv("VT_BENCH_DUMP_FIND_TEXT")) std::ofstream(dump, std::ios::binary) << out;
    return out;
  }();
  return text;
}

void BM_FindAllCaseBlind(benchmark::State& state) {
  const std::string& text = four_mib();
  if (text.empty()) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  std::size_t found = 0;
  for (auto _ : state) {
    auto r = blocks::find::find_all(text, "polven", false, false);
    // Each pass overwrites the count, so the counter shows the matches of one search, at most
    // kMaxMatches.
    found = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["matches"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindAllCaseBlind)->Unit(benchmark::kMillisecond);

}  // namespace
