// Where the engine benchmarks find their vaults, and how large they are.
// The vaults come from `make bench` (VT_BENCH_VAULTS names their folder,
// one subfolder per note count); a benchmark never writes them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/vault/session.hpp"

namespace bench_vaults {

inline std::filesystem::path vault_path(long notes) {
  const char* root = std::getenv("VT_BENCH_VAULTS");
  return std::filesystem::path(root ? root : "vaults") / std::to_string(notes);
}

// The bytes of every regular file below `root`.
inline std::uint64_t folder_bytes(const std::filesystem::path& root) {
  std::uint64_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

// The bench vault of `state.range(0)` notes opened read-only as the
// program opens it; without it the benchmark is skipped with the reason.
inline std::optional<engine::vault::session::Session> open_read_only(benchmark::State& state) {
  const auto path = vault_path(state.range(0));
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
    return std::nullopt;
  }
  auto s = engine::vault::session::Session::open_read_only(path, 0);
  if (!s) {
    state.SkipWithError(s.error().message().c_str());
    return std::nullopt;
  }
  return std::move(*s);
}

}  // namespace bench_vaults
