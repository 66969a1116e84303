// Listing a generated vault and saving an unchanged note: both are paid on
// every run of the program.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vault/vault.hpp"

namespace {

namespace fs = std::filesystem;

// Times three operations of the vault library and reports a setup or run failure through
// `SkipWithError` in the first two. Listing runs on vaults prepared beforehand, found under
// `VT_BENCH_VAULTS` or else under `vaults` in the working directory. The save and read benchmarks
// build their own folder in the temporary directory before the timed loop and remove it
// afterwards.
fs::path bench_vault(const char* size) {
  const char* base = std::getenv("VT_BENCH_VAULTS");
  return fs::path(base ? base : "vaults") / size;
}

void list_vault(benchmark::State& state, const char* size) {
  const fs::path root = bench_vault(size);
  // Only a vault carrying this marker is measured. Its name starts with a dot, so the listing
  // below leaves it out of the count.
  if (!fs::exists(root / ".done")) {
    state.SkipWithError("bench vault missing: set VT_BENCH_VAULTS");
    return;
  }
  std::size_t entries = 0;
  for (auto _ : state) {
    auto listing = vault::list_entries(root, false);
    if (!listing) {
      state.SkipWithError(listing.error().message().c_str());
      return;
    }
    entries = listing->entries.size();
    benchmark::DoNotOptimize(listing->entries.data());
  }
  state.counters["entries"] = static_cast<double>(entries);
  // The flags multiply by the iterations, divide by the time and invert, which gives seconds per
  // entry: 1000 entries listed 10 times in 0.02 s show as 2 microseconds.
  state.counters["per_entry"] =
      benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
// Wall time is used so that waiting for the disk counts as well.
BENCHMARK_CAPTURE(list_vault, 1000, "1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(list_vault, 10000, "10000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(list_vault, 100000, "100000")->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1 MiB note saved again with the same bytes: one comparison read, no write.
void save_unchanged(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / "vt-bench-save";
  // Clears what an interrupted run may have left, so the first save creates the file.
  fs::remove_all(root);
  auto opened = vault::Vault::open(root);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return;
  }
  const std::string bytes(std::size_t{1} << 20, 'n');
  auto path = opened->resolve("notes/big.md");
  // This save is outside the timing and puts the bytes in place for the loop to find.
  if (!path || !opened->save(*path, bytes)) {
    state.SkipWithError("first save failed");
    return;
  }
  for (auto _ : state) {
    auto unchanged = opened->save(*path, bytes);
    // Two outcomes end the run: a failed save, and a save that returned false because it wrote.
    if (!unchanged || !*unchanged) {
      state.SkipWithError("the unchanged save wrote");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  // Assigning an error destroys the vault and so releases its lock while the lock file still
  // exists; the folder can then go. Which error is used does not matter.
  opened = std::unexpected(vault::Error::read_only());
  fs::remove_all(root);
}
BENCHMARK(save_unchanged)->Unit(benchmark::kMicrosecond);

// One whole 4 KiB note read through the thread-safe primitive.
void read_note(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / "vt-bench-read";
  fs::create_directories(root);
  {
    // The enclosing block closes the stream, so the 4096 bytes are flushed before the first read.
    std::ofstream(root / "n.md", std::ios::binary) << std::string(4096, 'r');
  }
  for (auto _ : state) {
    auto bytes = vault::read_file(root / "n.md");
    benchmark::DoNotOptimize(bytes);
  }
  fs::remove_all(root);
}
BENCHMARK(read_note)->Unit(benchmark::kMicrosecond);

}  // namespace
