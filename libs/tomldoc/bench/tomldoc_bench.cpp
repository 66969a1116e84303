// Parse and render throughput of a large, varied settings-like document.
#include <string>

#include <benchmark/benchmark.h>

#include "tomldoc/document.hpp"
#include "tomldoc/edit.hpp"

namespace {

// Each section mixes strings, numbers, a date, an array, an inline table, a dotted key and
// comments, so many parser paths are used. The number in the header keeps the sections distinct,
// since TOML refuses a table defined twice. Size grows with `sections`.
std::string make_document(int sections) {
  std::string out = "schema_version = 1 # format\n\n";
  for (int s = 0; s < sections; ++s) {
    out += "# section " + std::to_string(s) + "\n[section_" + std::to_string(s) + "]\n";
    out += "name = \"Section number " + std::to_string(s) + "\"   # a comment\n";
    out += "count = " + std::to_string(s * 1000) + "\nratio = 0.25\nenabled = true\n";
    out += "when = 2024-01-01T08:30:00Z\nlist = [1, 2, 3, \"four\", 'five']\n";
    out += "point = { x = 1, y = 2, label = \"p\" }\nnested.key = 'v'\n\n";
  }
  return out;
}

// The text is built before the loop and stays out of the timing. The parsed document is destroyed
// in each pass, so freeing it is measured too.
void BM_Parse(benchmark::State& state) {
  std::string text = make_document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = tomldoc::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  // The total over all iterations, from which the library derives bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The arguments are section counts.
BENCHMARK(BM_Parse)->Arg(100)->Arg(5000);

// Parses once outside the loop, so only rendering the unchanged document is timed.
void BM_Render(benchmark::State& state) {
  std::string text = make_document(static_cast<int>(state.range(0)));
  auto doc = tomldoc::parse(text);
  for (auto _ : state) {
    std::string out = doc->render();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Render)->Arg(100)->Arg(5000);

// Both documents come from the same text, so every key already exists and the merge replaces
// values instead of appending. Expanding the inline tables of `fresh` makes its `point` a standard
// table, while the target still holds an inline one.
void BM_MergeIntoExisting(benchmark::State& state) {
  std::string text = make_document(static_cast<int>(state.range(0)));
  auto doc = tomldoc::parse(text);
  auto fresh = tomldoc::parse(make_document(static_cast<int>(state.range(0))));
  tomldoc::expand_inline_tables(fresh->root());
  for (auto _ : state) {
    // The merge changes its target, so each pass needs a new copy; the time for copying is part of
    // the result.
    tomldoc::Document copy = *doc;
    tomldoc::merge_tables(copy.root(), fresh->root());
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_MergeIntoExisting)->Arg(100);

}  // namespace
