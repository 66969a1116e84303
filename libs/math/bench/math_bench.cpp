// math.render on the largest sources the command accepts.
#include <string>

#include <benchmark/benchmark.h>

#include "math/layout.hpp"
#include "math/render.hpp"
#include "math/syntax/parse.hpp"
#include "math/table_metrics.hpp"

namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Times math_render from parameters to result in display style. The parameters are built before
// the loop, so their cost is not measured.
void run(benchmark::State& state, const std::string& src) {
  const json::Value params = {{"src", src}, {"display", true}};
  for (auto _ : state) {
    auto out = math::command::math_render(params);
    if (!out) state.SkipWithError("rejected");
    // Keeps the compiler from dropping the unused result and the work behind it.
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// 20000 characters of alternating faces: 10000 runs that never merge.
void BM_LongRow(benchmark::State& state) { run(state, repeat("x+", 10000)); }
BENCHMARK(BM_LongRow)->Unit(benchmark::kMillisecond);

// Every item shifted through 200 nested delimiter levels.
void BM_DeepNesting(benchmark::State& state) {
  // Each \left( needs its \right), so both counts must agree. The source is 1200 + 16000 + 1400 =
  // 18600 bytes.
  run(state, repeat("\\left(", 200) + repeat("x+", 8000) + repeat("\\right)", 200));
}
BENCHMARK(BM_DeepNesting)->Unit(benchmark::kMillisecond);

// A matrix of 1600 fractions.
void BM_Matrix(benchmark::State& state) {
  std::string src = "\\begin{pmatrix}";
  for (int r = 0; r < 40; ++r) {
    // Every cell but the first brings its own separator, which makes 39 per row.
    for (int c = 0; c < 40; ++c) src += c ? "&\\frac12" : "\\frac12";
    src += "\\\\";
  }
  run(state, src + "\\end{pmatrix}");
}
BENCHMARK(BM_Matrix)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// Parses and lays out the BM_LongRow source without math_render, so comparing the two shows what
// the command adds. Parsing is inside the timed loop.
void BM_LayoutOnlyLongRow(benchmark::State& state) {
  const std::string src = repeat("x+", 10000);
  const math::TableMetrics metrics;
  for (auto _ : state) {
    auto root = math::syntax::parse::parse(src);
    // Display style and size 12 match what run asks for, since the size it omits defaults to 12.
    auto box = math::layout::node_box(*root, math::layout::Style::Display, metrics, 12).first;
    benchmark::DoNotOptimize(box);
  }
}
BENCHMARK(BM_LayoutOnlyLongRow)->Unit(benchmark::kMillisecond);
void BM_LayoutOnlyDeep(benchmark::State& state) {
  // The same source as in BM_DeepNesting; change both together to keep them comparable.
  const std::string src = repeat("\\left(", 200) + repeat("x+", 8000) + repeat("\\right)", 200);
  const math::TableMetrics metrics;
  for (auto _ : state) {
    auto root = math::syntax::parse::parse(src);
    auto box = math::layout::node_box(*root, math::layout::Style::Display, metrics, 12).first;
    benchmark::DoNotOptimize(box);
  }
}
BENCHMARK(BM_LayoutOnlyDeep)->Unit(benchmark::kMillisecond);
}  // namespace
