// Batch review over the 10,000-note vault (a private copy): `batch.start`
// and `batch.step` calls of 100 ms until every note is read, with the JSON,
// label and find checks, lint off and on; then listing and applying 5,000
// accepted changes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "commands/toolkit.hpp"
#include "engine/commands/registration.hpp"

namespace {

namespace fs = std::filesystem;
using engine::vault::session::Session;

struct Copy {
  fs::path root;
  std::uint64_t note_bytes = 0;
  std::optional<Session> session;
  engine::registry::Registry<Session> registry;
  ~Copy() {
    session.reset();
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
  // As the program opens its sessions: the indexes a command consults are
  // built when it first runs.
  bool open(engine::vault::session::Indexing indexing) {
    auto s = Session::open_with(root, {}, 0, indexing);
    if (!s) return false;
    session.emplace(std::move(*s));
    return static_cast<bool>(engine::commands::register_all(registry));
  }
  json::Value run(std::string_view id, const json::Value& params) {
    auto r = registry.run(*session, id, params);
    return r ? *r : json::Value();
  }
};

std::unique_ptr<Copy> vault_copy() {
  const char* vaults = std::getenv("VT_BENCH_VAULTS");
  fs::path source = fs::path(vaults ? vaults : "vaults") / "10000";
  if (!fs::exists(source)) return nullptr;
  auto c = std::make_unique<Copy>();
  c->root = fs::temp_directory_path() / ("vt-batch-bench-" + std::to_string(::getpid()));
  fs::remove_all(c->root);
  fs::copy(source, c->root, fs::copy_options::recursive);
  for (const auto& e : fs::recursive_directory_iterator(c->root)) {
    if (e.is_regular_file() && e.path().extension() == ".md") c->note_bytes += e.file_size();
  }
  if (!c->open(engine::vault::session::Indexing::OnFirstUse)) return nullptr;
  return c;
}

double peak_rss_bytes() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) * 1024.0;
}

// What the proposals hold: their objects and the heap blocks of their texts.
std::size_t proposal_bytes(const engine::batch::state::BatchState& b) {
  const auto heap = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  std::size_t n = b.proposals.capacity() * sizeof(engine::batch::types::Proposal);
  for (const auto& p : b.proposals) {
    n += heap(p.path) + (p.reason ? heap(*p.reason) : 0) + p.changes.capacity() * sizeof(engine::batch::types::Change);
    for (const auto& c : p.changes) n += heap(c.before) + heap(c.after) + (c.rule ? heap(*c.rule) : 0);
  }
  return n;
}

void BM_BatchVault(benchmark::State& state) {
  const bool lint = state.range(0) != 0;
  auto c = vault_copy();
  if (!c) return state.SkipWithError("bench vault missing; set VT_BENCH_VAULTS");
  c->session->config.lint.enabled = true;
  // The parts of the indexes the batch reads are built before the clock
  // starts, as an open would have built them.
  namespace parts = engine::vault::session::parts;
  c->session->ensure_parts(lint ? parts::kNotes | parts::kLint : parts::kNotes);
  const double indexed_peak = peak_rss_bytes();
  double worst_over_ms = 0;
  std::size_t steps = 0;
  for (auto _ : state) {
    c->run("batch.start", {{"scope", "vault"}, {"lint", lint}, {"json", true}, {"labels", true},
                           {"replace_find", "the"}, {"replace_with", "the"}});
    for (;;) {
      const auto began = std::chrono::steady_clock::now();
      auto p = c->run("batch.step", {{"budget_ms", 100}});
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
      worst_over_ms = std::max(worst_over_ms, ms - 100);
      ++steps;
      if (p.is_null() || p["finished"] == true) break;
    }
  }
  const double vault = static_cast<double>(c->note_bytes);
  state.counters["indexed_peak_rss_per_vault_byte"] = indexed_peak / vault;
  state.counters["proposal_bytes_per_vault_byte"] = static_cast<double>(proposal_bytes(c->session->batch)) / vault;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c->note_bytes));
  state.counters["steps"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  state.counters["worst_step_over_budget_ms"] = worst_over_ms;
  state.counters["vault_MB"] = static_cast<double>(c->note_bytes) / 1e6;
  state.counters["peak_rss_per_vault_byte"] = peak_rss_bytes() / vault;
}

// 5,000 notes with one unformatted JSON block each, read and accepted.
struct Accepted {
  std::unique_ptr<Copy> c;
  bool ready() {
    c = std::make_unique<Copy>();
    c->root = fs::temp_directory_path() / ("vt-batch-apply-" + std::to_string(::getpid()));
    fs::remove_all(c->root);
    fs::create_directories(c->root / "n");
    for (int i = 0; i < 5000; ++i) {
      std::ofstream(c->root / "n" / (std::to_string(i) + ".md")) << "# N\n\n```json\n{\"a\":[1,2],\"b\":\"x\"}\n```\n";
    }
    if (!c->open(engine::vault::session::Indexing::AtOpen)) return false;
    c->run("batch.start", {{"scope", "vault"}, {"lint", false}});
    while (c->run("batch.step", {{"budget_ms", 1000}})["finished"] != true) {
    }
    return c->run("batch.decide", {{"decision", "accept"}, {"all", true}})["decided"] == 5000;
  }
};

void BM_BatchProposals5000(benchmark::State& state) {
  Accepted a;
  if (!a.ready()) return state.SkipWithError("set-up failed");
  for (auto _ : state) benchmark::DoNotOptimize(a.c->run("batch.proposals", json::Value::object()));
}

void BM_BatchApply5000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Accepted a;
    if (!a.ready()) return state.SkipWithError("set-up failed");
    state.ResumeTiming();
    auto r = a.c->run("batch.apply", json::Value::object());
    if (r["written"] != 5000) return state.SkipWithError("apply wrote less");
    state.PauseTiming();
    a.c.reset();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_BatchVault)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BatchProposals5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchApply5000)->Unit(benchmark::kMillisecond)->Iterations(1);
