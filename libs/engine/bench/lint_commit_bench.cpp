// A one-byte rewrite of a 50 MiB open buffer: read the current text, change
// one byte in the middle, commit; the undo step must hold only that byte.
// The commit alone is timed; `round_trip_ms` adds the read of the text.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/vault/buffers.hpp"
#include "engine/vault/session.hpp"

namespace {

using engine::vault::session::Session;
namespace fs = std::filesystem;

void BM_LintCommitOneByteOf50MiB(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "vt-bench-commit-XXXXXX").string();
  const fs::path root = ::mkdtemp(tmpl.data());
  {
    std::string text(engine::vault::buffers::kMaxBufferBytes - 1, 'a');
    for (std::size_t i = 79; i < text.size(); i += 80) text[i] = '\n';
    std::ofstream(root / "big.md", std::ios::binary) << text;
  }
  {
    auto s = Session::open_with(root, engine::prefs::config::SessionConfig{}, 1);
    if (!s) {
      state.SkipWithError(s.error().message().c_str());
      return;
    }
    if (!s->open_buffer("big.md")) {
      state.SkipWithError("open_buffer failed");
      return;
    }
    std::size_t step_bytes = 0;
    const std::size_t middle = (engine::vault::buffers::kMaxBufferBytes - 1) / 2 + 1;
    double round_trip = 0;
    for (auto _ : state) {
      state.PauseTiming();
      const auto t0 = std::chrono::steady_clock::now();
      auto text = s->lint_text("big.md");
      (*text)[middle] = (*text)[middle] == 'a' ? 'b' : 'a';
      state.ResumeTiming();
      auto changed = s->lint_commit("big.md", *text);
      round_trip += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (!changed || !*changed) state.SkipWithError("commit failed");
      const auto& step = s->buffers.at("big.md").undo_steps.back();
      step_bytes = step.removed.size() + step.inserted.size();
    }
    state.counters["undo_step_bytes"] = static_cast<double>(step_bytes);
    state.counters["round_trip_ms"] = round_trip / static_cast<double>(state.iterations());
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_LintCommitOneByteOf50MiB)->Unit(benchmark::kMillisecond);

}  // namespace
