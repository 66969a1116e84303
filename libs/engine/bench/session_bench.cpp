// Opening a vault read-only (listing, reading, parsing and indexing every
// note) with one worker and with all, then a full-text search over it. The
// open is timed whole, and for the note and search indexes alone (what
// `info` and `search` build), without the other per-note learning.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>

#include "bench_vaults.hpp"
#include "engine/vault/session.hpp"

namespace {

using engine::vault::session::Session;

using bench_vaults::folder_bytes;
using bench_vaults::vault_path;

void BM_Open(benchmark::State& state) {
  const auto path = vault_path(state.range(0));
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  const auto workers = static_cast<std::size_t>(state.range(1));
  std::size_t notes = 0;
  for (auto _ : state) {
    std::optional<std::expected<Session, engine::error::Error>> s(Session::open_read_only(path, workers));
    if (!*s) {
      state.SkipWithError(s->error().message().c_str());
      return;
    }
    notes = (*s)->index.note_count();
    benchmark::DoNotOptimize(notes);
    // Releasing the indexes is not part of opening.
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  const double bytes = static_cast<double>(folder_bytes(path));
  state.counters["notes"] = static_cast<double>(notes);
  state.counters["vault_MB"] = bytes / 1e6;
  // Peak resident memory of the whole process so far, against the vault.
  state.counters["peak_rss_per_vault_byte"] = static_cast<double>(ru.ru_maxrss) * 1024.0 / bytes;
}

// The note index and the search index, built on first use as the program
// builds them: `parts` of `engine::vault::session::parts`.
void BM_OpenParts(benchmark::State& state, std::uint8_t parts) {
  const auto path = vault_path(state.range(0));
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return;
  }
  const auto workers = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {
    std::optional<std::expected<Session, engine::error::Error>> s(
        Session::open_read_only(path, workers, engine::vault::session::Indexing::OnFirstUse));
    if (!*s) {
      state.SkipWithError(s->error().message().c_str());
      return;
    }
    (*s)->ensure_parts(parts);
    benchmark::DoNotOptimize((*s)->index.note_count());
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
}

// Runs one query repeatedly on an opened vault: `query` is either words for
// the full-text index or a /pattern/.
void BM_Query(benchmark::State& state, const char* query) {
  auto s = bench_vaults::open_read_only(state);
  if (!s) return;
  for (auto _ : state) {
    auto hits = s->search_matching(query, 20, false);
    benchmark::DoNotOptimize(hits);
  }
}

}  // namespace

BENCHMARK(BM_Open)->ArgsProduct({{1000, 10000, 100000}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenParts, NoteIndex, engine::vault::session::parts::kNotes)
    ->ArgsProduct({{10000, 100000}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenParts, SearchIndex, engine::vault::session::parts::kSearch)
    ->ArgsProduct({{10000, 100000}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_OpenParts, BothIndexes,
                  static_cast<std::uint8_t>(engine::vault::session::parts::kNotes | engine::vault::session::parts::kSearch))
    ->ArgsProduct({{10000, 100000}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Query, Search, "ananel meeting")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
// The session's own regular-expression search, over the patterns of the
// regex engine's model suite.
BENCHMARK_CAPTURE(BM_Query, RegexSearch, "/meet(ing)?s?/")->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Query, RegexSearchWord, "/meeting/")->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Query, RegexSearchAlternation, "/meeting|project/")->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Query, RegexSearchWordBounds, "/\\bta\\w+ri\\b/")->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Query, RegexSearchDate, "/\\d{4}-\\d{2}-\\d{2}/")->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Query, RegexSearchEveryWord, "/\\w+/")->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Query, RegexSearchTags, "/(?:^|\\s)#\\w+/")->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
