// Throughput of the strict reader and the writers on a state-file-sized
// document (an object of per-note records with texts, integers and floats).
#include <benchmark/benchmark.h>

#include <string>

#include "json/document.hpp"
#include "json/json.hpp"
#include "json/record.hpp"

namespace {

// Built on the first call and shared afterwards. The benchmarks fetch it ahead of their timed
// loops, so its construction is not measured.
const json::Value& sample() {
  static const json::Value v = [] {
    json::Value notes = json::Value::object();
    for (int i = 0; i < 20000; ++i) {
      json::Value terms = json::Value::array();
      // Neighbouring notes share terms: note 0 has term0 to term11 and note 1 has term7 to term18,
      // five of them in common.
      for (int t = 0; t < 12; ++t) terms.push_back({{"t", "term" + std::to_string((i * 7 + t) % 5000)}, {"n", t + 1}});
      // Note 73, for example, lands in "Folder 23". The title mixes quotes, which a writer must
      // escape, with characters outside ASCII.
      notes["Folder " + std::to_string(i % 50) + "/Note number " + std::to_string(i) + ".md"] = {
          {"mtime", 1700000000 + i}, {"score", 0.1 * i}, {"title", "Caf\u00e9 \"notes\" \u2013 " + std::to_string(i)},
          {"terms", terms}};
    }
    return json::Value{{"version", 1}, {"notes", notes}};
  }();
  return v;
}

// Serves as input for the parsers and as the byte count for the writers.
const std::string& sample_text() {
  static const std::string s = *json::write_compact(sample());
  return s;
}

void BM_Parse(benchmark::State& state) {
  const std::string& s = sample_text();
  // The parsed result is a temporary, so each iteration also pays for destroying it.
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(s, 128));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_ParseDocument(benchmark::State& state) {
  const std::string& s = sample_text();
  for (auto _ : state) benchmark::DoNotOptimize(json::Document::parse(s, 128));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.size()));
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

void BM_WriteCompact(benchmark::State& state) {
  const json::Value& v = sample();
  for (auto _ : state) benchmark::DoNotOptimize(json::write_compact(v));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(sample_text().size()));
}
BENCHMARK(BM_WriteCompact)->Unit(benchmark::kMillisecond);

void BM_WritePretty(benchmark::State& state) {
  const json::Value& v = sample();
  for (auto _ : state) benchmark::DoNotOptimize(json::write_pretty(v));
  // Throughput is based on the compact text's size here too, not on the longer pretty output, so
  // the rates of the two writers compare directly by time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(sample_text().size()));
}
BENCHMARK(BM_WritePretty)->Unit(benchmark::kMillisecond);

// Typed reading from text: a long list of small records, one per line, as
// the state files hold them.
void BM_ReadRecordsFromText(benchmark::State& state) {
  std::string text = "[\n";
  for (int i = 0; i < 20000; ++i)
    text += (i ? ",\n" : "") + std::string(R"(  {"path": "Folder/Note )") + std::to_string(i) +
            R"(.md", "heading": null, "title": "A title"})";
  text += "\n]";
  struct Entry {
    std::string path;
    std::optional<std::string> heading, title;
  };
  for (auto _ : state) {
    // A fresh list per iteration, so its growth and release are part of the measured time.
    std::vector<Entry> entries;
    auto r = json::read_text(text, 8, [&](const json::View& root) {
      return json::read_list(root, [&](const json::View& v) -> json::ReadResult {
        Entry e;
        auto er = json::read_record(v, "Bookmark",
                                    {json::required("path", e.path), json::defaulted("heading", e.heading),
                                     json::defaulted("title", e.title)},
                                    json::UnknownFields::Refuse);
        // Only a record that was read without error is kept; the result is returned either way so
        // that the list reader learns of a failure.
        if (er) entries.push_back(std::move(e));
        return er;
      });
    });
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadRecordsFromText)->Unit(benchmark::kMillisecond);

}  // namespace
