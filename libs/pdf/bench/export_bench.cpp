// Exports of generated notes of 10 KB, 100 KB, 1 MB and 2 MiB holding every
// block kind with images; ten embeds of the 1 MB note (stopped by the page
// limit); a 10 MB note (refused before parsing). Peak resident memory of the
// process is reported as a counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "note_gen.hpp"
#include "pdf/export.hpp"
#include "pdf/fonts/builtin.hpp"

namespace {

pdf::opts::ExportOptions options() {
  pdf::opts::ExportOptions o;
  o.fonts = pdf::fonts::builtin::font_set();
  o.title = "Benchmark";
  o.include_properties = true;
  return o;
}

double peak_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void BM_Export(benchmark::State& state) {
  const std::string note = note_gen::note_of_size(std::size_t(state.range(0)));
  note_gen::Assets assets;
  auto o = options();
  std::uint32_t pages = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = pdf::export_::export_pdf(note, o, assets.source);
    if (!r) {
      state.SkipWithError(r.error().display().c_str());
      return;
    }
    pages = r->pages;
    bytes = r->bytes.size();
    benchmark::DoNotOptimize(r->bytes.data());
  }
  state.counters["pages"] = pages;
  state.counters["pdf_bytes"] = double(bytes);
  state.counters["peak_MiB"] = peak_mib();
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(note.size()));
}
BENCHMARK(BM_Export)->Arg(10000)->Arg(100000)->Arg(1000000)->Arg(2097152)->Unit(benchmark::kMillisecond);

// The same notes with the two image embeds left unresolved (placeholders):
// what the images cost.
void BM_ExportWithoutImages(benchmark::State& state) {
  const std::string note = note_gen::note_of_size(std::size_t(state.range(0)));
  pdf::opts::NoAssets none;
  auto o = options();
  for (auto _ : state) {
    auto r = pdf::export_::export_pdf(note, o, none);
    benchmark::DoNotOptimize(r.has_value());
  }
}
BENCHMARK(BM_ExportWithoutImages)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_TenEmbedsOfOneMegabyte(benchmark::State& state) {
  note_gen::Assets assets;
  assets.source.notes["big"] = note_gen::note_of_size(1000000);
  std::string note;
  for (int i = 0; i < 10; ++i) note += "![[big]]\n\n";
  auto o = options();
  for (auto _ : state) {
    auto r = pdf::export_::export_pdf(note, o, assets.source);
    if (r) {
      state.SkipWithError("ten embeds of 1 MB were expected to pass the page limit");
      return;
    }
  }
  state.counters["peak_MiB"] = peak_mib();
}
BENCHMARK(BM_TenEmbedsOfOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_TenMegabyteNoteIsRefused(benchmark::State& state) {
  const std::string note(10000000, 'a');
  pdf::opts::NoAssets none;
  auto o = options();
  for (auto _ : state) benchmark::DoNotOptimize(pdf::export_::export_pdf(note, o, none).has_value());
}
BENCHMARK(BM_TenMegabyteNoteIsRefused)->Unit(benchmark::kMicrosecond);

}  // namespace
