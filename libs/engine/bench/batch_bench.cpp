// Batch review over the 10,000-note vault (a private copy): `batch.start`
// and `batch.step` calls of 100 ms until every note is read, with the JSON,
// label and find checks, lint off and on, each case in a process of its
// own so that its peak memory is its own; then listing and applying 5,000
// accepted changes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <fmt/format.h>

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

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

using Figures = std::map<std::string, double>;

// One batch over a fresh copy of the vault, in this process: its figures,
// or an error.
std::expected<Figures, std::string> batch_vault(bool lint) {
  auto c = vault_copy();
  if (!c) return std::unexpected("bench vault missing; set VT_BENCH_VAULTS");
  c->session->config.lint.enabled = true;
  // The parts of the indexes the batch reads are built before the clock
  // starts, as an open would have built them.
  namespace parts = engine::vault::session::parts;
  c->session->ensure_parts(lint ? parts::kNotes | parts::kLint : parts::kNotes);
  const double indexed_peak = peak_rss_bytes();
  double worst_over_ms = 0;
  std::size_t steps = 0;
  const auto started = std::chrono::steady_clock::now();
  const double cpu_started = cpu_seconds();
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
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = cpu_seconds() - cpu_started;
  const double vault = static_cast<double>(c->note_bytes);
  return Figures{{"seconds", seconds},
                 {"batch_cpu_ms", cpu * 1e3},
                 {"note_bytes", vault},
                 {"indexed_peak_rss_per_vault_byte", indexed_peak / vault},
                 {"proposal_bytes_per_vault_byte", static_cast<double>(proposal_bytes(c->session->batch)) / vault},
                 {"steps", static_cast<double>(steps)},
                 {"worst_step_over_budget_ms", worst_over_ms},
                 {"peak_rss_per_vault_byte", peak_rss_bytes() / vault}};
}

// Set in the process the case is run in, to the pipe it reports on.
constexpr const char* kReportFd = "VT_BATCH_BENCH_REPORT_FD";

// Runs the case `lint` alone in a new process of this program, so that its
// peak memory is its own: a case run after another in one process starts
// with what the other freed still held by the allocator. Its figures come
// back as lines of a name and a number.
std::expected<Figures, std::string> batch_vault_apart(bool lint) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected("no pipe");
  const std::string filter = std::string("--benchmark_filter=^BM_BatchVault/") + (lint ? "1" : "0") + "/";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected("no process");
  }
  if (pid == 0) {
    // Its own report goes nowhere: the figures come back on the pipe.
    const int null = ::open("/dev/null", O_WRONLY);
    const int report = ::dup(fds[1]);  // without close-on-exec
    if (null < 0 || report < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) ::_exit(127);
    ::setenv(kReportFd, std::to_string(report).c_str(), 1);
    ::execl("/proc/self/exe", "batch_bench", filter.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::istringstream lines(out);
  Figures figures;
  std::string name;
  for (double value; lines >> name;) {
    if (name == "error") {
      std::string why;
      std::getline(lines, why);
      return std::unexpected(why.empty() ? why : why.substr(1));
    }
    if (!(lines >> value)) break;
    figures[name] = value;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !figures.contains("seconds")) {
    return std::unexpected("the case's process failed");
  }
  return figures;
}

// The batch's time is that of its own process (a manual time); the peaks
// are that process's.
void BM_BatchVault(benchmark::State& state) {
  const bool lint = state.range(0) != 0;
  if (const char* fd = std::getenv(kReportFd)) {
    // The process running the case for another: report and end.
    auto figures = batch_vault(lint);
    std::string report;
    if (figures) {
      for (const auto& [name, value] : *figures) report += fmt::format("{} {:.17g}\n", name, value);
    } else {
      report = "error " + figures.error() + "\n";
    }
    const int out = std::atoi(fd);
    for (std::size_t at = 0; at < report.size();) {
      const ssize_t n = ::write(out, report.data() + at, report.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(1);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  auto figures = batch_vault_apart(lint);
  if (!figures) return state.SkipWithError(figures.error().c_str());
  Figures& f = *figures;
  for (auto _ : state) state.SetIterationTime(f["seconds"]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f["note_bytes"]));
  state.counters["vault_MB"] = f["note_bytes"] / 1e6;
  for (const char* name : {"batch_cpu_ms", "indexed_peak_rss_per_vault_byte", "peak_rss_per_vault_byte",
                           "proposal_bytes_per_vault_byte", "steps", "worst_step_over_budget_ms"}) {
    state.counters[name] = f[name];
  }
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

BENCHMARK(BM_BatchVault)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_BatchProposals5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchApply5000)->Unit(benchmark::kMillisecond)->Iterations(1);
