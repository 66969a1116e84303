/*
 * Times the frontmatter code on text built in memory and on notes read from disk. The synthetic
 * cases share one sample block or build their own input before the timed loop, so only the parse,
 * edit or render call is measured. Results go through DoNotOptimize, which keeps the compiler from
 * dropping calls whose value is otherwise unused. The vault case needs VT_BENCH_VAULTS in the
 * environment and reports itself as skipped without it.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/frontmatter.hpp"
#include "markdown/frontmatter_edit.hpp"
#include "markdown/props.hpp"

namespace {

namespace yaml = markdown::frontmatter::yaml;
namespace edit = markdown::frontmatter::frontmatter_edit;

// Mixes the value shapes the reader tells apart: dates, a flow list with a comma inside quotes,
// indented lists, a number, a boolean and a URL with a colon in its value. The `rating` key must
// stay, since BM_SetKeyLargeNote replaces that entry.
std::string typical_block() {
  std::string s = "---\ntitle: A typical note\ncreated: 2024-03-09\nupdated: 2024-03-09T14:05\n";
  s += "tags: [project/beta, meeting, 'with, comma']\naliases:\n  - First alias\n  - Second alias\n";
  s += "rating: 4.5\ndone: false\nurl: https://example.org/a/b\nnested:\n  a: 1\n  b: 2\n";
  for (int i = 0; i < 10; ++i) s += "key" + std::to_string(i) + ": value number " + std::to_string(i) + "\n";
  s += "---\n";
  return s;
}

void BM_ParseTypicalBlock(benchmark::State& state) {
  std::string note = typical_block() + "\n# Body\n\nSome text.\n";
  for (auto _ : state) benchmark::DoNotOptimize(yaml::parse(note));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}
BENCHMARK(BM_ParseTypicalBlock);

// Edits on a note with a large body: the body is copied once, never parsed.
void BM_SetKeyLargeNote(benchmark::State& state) {
  std::string note = typical_block() + std::string(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(edit::set_key(note, "rating", "5.0"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}
// Body sizes of 1 MiB and 16 MiB; with one copy per edit, the time should grow in line with the
// body while bytes per second stays roughly level.
BENCHMARK(BM_SetKeyLargeNote)->Arg(1 << 20)->Arg(16 << 20);

void BM_ParseLongFlowList(benchmark::State& state) {
  std::string v = "[";
  // The first item goes without a separator, giving `[tag0, tag1, ..., tag9999]`.
  for (int i = 0; i < 10000; ++i) v += (i ? ", tag" : "tag") + std::to_string(i);
  v += "]";
  for (auto _ : state) benchmark::DoNotOptimize(yaml::parse_scalar(v));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_ParseLongFlowList);

void BM_RenderPropValues(benchmark::State& state) {
  using edit::value::PropValue;
  // Plain text, text with a quote and a colon, a fraction, a large magnitude, and a list whose
  // items hold a space, a comma and an apostrophe.
  std::vector<PropValue> values = {PropValue::text("hello world"), PropValue::text("it's: quoted"),
                                   PropValue::number(0.1), PropValue::number(1e20),
                                   PropValue::list({"a", "b c", "x,y", "Bob's"})};
  for (auto _ : state)
    for (const auto& v : values) benchmark::DoNotOptimize(v.render());
}
BENCHMARK(BM_RenderPropValues);

// The frontmatter of every note of a generated vault.
void BM_FrontmatterOfVault(benchmark::State& state) {
  const char* root = std::getenv("VT_BENCH_VAULTS");
  if (!root) {
    state.SkipWithError("VT_BENCH_VAULTS is not set");
    return;
  }
  std::vector<std::string> notes;
  std::size_t bytes = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(root) / "10000")) {
    if (!e.is_regular_file() || e.path().extension() != ".md") continue;
    // Binary mode keeps carriage returns, so the parser sees the bytes as stored.
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    notes.push_back(ss.str());
    bytes += notes.back().size();
  }
  for (auto _ : state)
    for (const auto& n : notes) benchmark::DoNotOptimize(yaml::parse(n));
  state.counters["notes"] = static_cast<double>(notes.size());
  // `bytes` is the size of whole notes, bodies included, not of the frontmatter blocks alone.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FrontmatterOfVault)->Unit(benchmark::kMillisecond);

}  // namespace
