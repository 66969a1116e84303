// The linter on its bounds: a check of a 2 MiB note and applying 2000 safe
// fixes at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lint/check.hpp"
#include "lint/fix.hpp"

namespace {

// About 2 MiB of ordinary prose, lists, headings, links and code.
std::string large_note() {
  std::string out;
  // The size is tested only between whole sections, so the note ends complete and slightly over 2
  // MiB.
  for (int i = 0; out.size() < (std::size_t{2} << 20); ++i) {
    out += "## Section " + std::to_string(i) + "\n\n";
    out += "Some text with a [[Link " + std::to_string(i % 50) + "]] and `code` and words that repeat.\n";
    // The remainder plus one runs from 1 to 9, so the day stays two digits: i = 8 gives 09 and i =
    // 9 gives 01 again.
    out += "- first item\n- second item with 2024-01-0" + std::to_string(1 + i % 9) + "\n\n";
    out += "```\nlet x = " + std::to_string(i) + ";\n```\n\n";
  }
  return out;
}

std::shared_ptr<const lint::titles::Titles> titles() {
  std::vector<lint::model::Title> out;
  // Titles run from Link 0 to Link 999, so every link in the large note, which stops at Link 49,
  // names one of them.
  for (int i = 0; i < 1000; ++i) out.push_back({"Notes/Link " + std::to_string(i) + ".md", "Link " + std::to_string(i)});
  return std::make_shared<const lint::titles::Titles>(std::move(out));
}

void BM_CheckLargeNote(benchmark::State& state) {
  const std::string note = large_note();
  lint::model::Context ctx;
  ctx.titles = titles();
  ctx.path = "Notes/big.md";
  // Argument 0 times the default rules; argument 1 adds spelling along with a small list of known
  // words.
  if (state.range(0) != 0) {
    ctx.rules.enabled["spelling"] = true;
    ctx.known_words = std::make_shared<lint::model::KnownWords>(
        std::vector<std::string>{"some", "text", "with", "link", "code", "words", "that", "repeat", "first", "item",
                                 "second", "section"});
  }
  std::size_t issues = 0;
  for (auto _ : state) {
    auto checked = lint::check(note, ctx);
    issues = checked.issues.size();
    benchmark::DoNotOptimize(checked);
  }
  state.counters["issues"] = static_cast<double>(issues);
  // Bytes are passes times note size, which makes the reported rate comparable between the two
  // arguments.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}
BENCHMARK(BM_CheckLargeNote)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FixAllSafe2000(benchmark::State& state) {
  std::string note;
  // Every line ends in a space before its newline; 2000 lines match the cap on issues from one
  // check.
  for (int i = 0; i < 2000; ++i) note += "line " + std::to_string(i) + " \n";
  lint::model::Context ctx;
  // Checking once outside the loop leaves only the applying of fixes in the measured time.
  const auto checked = lint::check(note, ctx);
  for (auto _ : state) {
    auto fixed = lint::fix::apply_all_safe(note, checked.issues);
    benchmark::DoNotOptimize(fixed);
  }
  state.counters["fixes"] = static_cast<double>(checked.issues.size());
}
BENCHMARK(BM_FixAllSafe2000)->Unit(benchmark::kMillisecond);

}  // namespace
