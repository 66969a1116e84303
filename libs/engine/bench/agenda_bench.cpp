// `calendar.agenda` over 31 days and over a year, and `calendar.reminders_tick`,
// on the calendar bench vault (VT_BENCH_VAULTS/calendar: 10,000 event notes,
// 1,000 of them repeating, beside 10,000 notes with due dates and dated task
// lines; scripts/make-bench-vaults). The session is opened and indexed
// once; each iteration is one call through the registry, the result's JSON
// built (BM_AgendaYearPrinted: called as the command line calls it, the
// result written as text). Beside the agenda figures, the JavaScript peer (agenda_reference.js,
// rrule) loads the same window in the same run: `ref_ms` is its time per
// pass and `x_ref` our speed-up; the run stops with an error when the two do
// not list the same items. The tick runs on a private copy, since it writes
// the reminder state.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "engine/commands/registration.hpp"
#include "engine/prewritten.hpp"
#include "engine/registry.hpp"
#include "engine/vault/session.hpp"
#include "json/prewritten.hpp"

namespace {

namespace fs = std::filesystem;
using engine::vault::session::Session;

fs::path vault_path() {
  const char* root = std::getenv("VT_BENCH_VAULTS");
  return fs::path(root ? root : "vaults") / "calendar";
}

struct Open {
  fs::path copy;  // set when the session works on a private copy
  std::optional<Session> session;
  engine::registry::Registry<Session> registry;
  std::string error;
  ~Open() {
    session.reset();
    std::error_code ec;
    if (!copy.empty()) fs::remove_all(copy, ec);
  }
};

std::unique_ptr<Open> open(bool writable) {
  auto o = std::make_unique<Open>();
  fs::path root = vault_path();
  if (!fs::exists(root / ".done")) {
    o->error = "calendar bench vault missing; run scripts/make-bench-vaults and set VT_BENCH_VAULTS";
    return o;
  }
  if (writable) {
    o->copy = fs::temp_directory_path() / fmt::format("vt-agenda-bench-{}", ::getpid());
    fs::remove_all(o->copy);
    fs::copy(root, o->copy, fs::copy_options::recursive);
    root = o->copy;
  }
  auto s = writable ? Session::open_with(root, {}, 0) : Session::open_read_only(root, 0);
  if (!s) {
    o->error = s.error().message();
    return o;
  }
  o->session.emplace(std::move(*s));
  if (auto r = engine::commands::register_all(o->registry); !r) o->error = r.error().message();
  return o;
}

Open& reading() {
  static const std::unique_ptr<Open> o = open(false);
  return *o;
}

std::uint32_t fnv(std::string_view s) {
  std::uint32_t h = 0x811c9dc5u;
  for (unsigned char c : s) h = (h ^ c) * 0x01000193u;
  return h;
}

struct Reference {
  double ms = 0;
  std::size_t items = 0;
  std::uint32_t checksum = 0;
};

// The peer's figures for a window, measured once per process; none when
// node or rrule is missing.
const std::optional<Reference>& reference(const std::string& from, const std::string& to) {
  static std::map<std::string, std::optional<Reference>> runs;
  auto [it, fresh] = runs.try_emplace(from + to);
  if (!fresh) return it->second;
  const std::string cmd = fmt::format("TZ=UTC node {0}/libs/engine/bench/agenda_reference.js {0}/tests/node '{1}' {2} {3}",
                                      VT_SOURCE_DIR, vault_path().string(), from, to);
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    Reference r;
    unsigned long long items = 0, sum = 0;
    const bool read = std::fscanf(p, "%lf %llu %llu", &r.ms, &items, &sum) == 3;
    if (::pclose(p) == 0 && read) {
      r.items = items;
      r.checksum = static_cast<std::uint32_t>(sum);
      it->second = r;
    }
  }
  return it->second;
}

// `printed`: called as the command line calls it, to print the result,
// which the agenda then gives as text.
void agenda(benchmark::State& state, const std::string& from, const std::string& to, bool printed = false) {
  Open& o = reading();
  if (!o.error.empty()) return state.SkipWithError(o.error.c_str());
  const json::Value params{{"from", from}, {"to", to}};
  json::Value last;
  double ours_ms = 0;  // the calls alone, without freeing the results
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    std::optional<engine::registry::PrewrittenResults> print;
    if (printed) print.emplace();
    auto r = o.registry.run(*o.session, "calendar.agenda", params);
    print.reset();
    ours_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    if (!r) return state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(*r);
    state.PauseTiming();
    last = std::move(*r);
    state.ResumeTiming();
  }
  ours_ms /= static_cast<double>(state.iterations());
  if (json::is_prewritten(last)) last = json::parse(json::write_compact(last).value_or(""), 8).value_or(json::Value());
  std::size_t items = 0;
  std::uint32_t sum = 0;
  for (const auto& g : last["groups"]) {
    for (const auto& it : g["items"]) {
      ++items;
      sum += fnv(it["id"].get<std::string>() + "|" + it["start"].get<std::string>());
    }
  }
  state.counters["items"] = static_cast<double>(items);
  state.counters["skipped"] = static_cast<double>(last["skipped"].size());
  state.counters["json_MB"] = static_cast<double>(json::write_compact(last).value_or("").size()) / 1e6;
  if (const auto& ref = reference(from, to)) {
    if (ref->items != items || ref->checksum != sum) {
      const std::string why = fmt::format("the reference lists other items: {} (checksum {}) against our {} ({})",
                                          ref->items, ref->checksum, items, sum);
      return state.SkipWithError(why.c_str());
    }
    state.counters["ref_ms"] = ref->ms;
    state.counters["x_ref"] = ref->ms / ours_ms;
  }
}

void BM_Agenda31Days(benchmark::State& state) { agenda(state, "2027-03-01", "2027-03-31"); }
void BM_AgendaYear(benchmark::State& state) { agenda(state, "2027-01-01", "2027-12-31"); }
void BM_AgendaYearPrinted(benchmark::State& state) { agenda(state, "2027-01-01", "2027-12-31", true); }

void BM_RemindersTick(benchmark::State& state) {
  static const std::unique_ptr<Open> o = open(true);
  if (!o->error.empty()) return state.SkipWithError(o->error.c_str());
  // One tick a minute from 08:00, as a front end calls it; the first one
  // only starts the state.
  std::size_t minute = 0, notified = 0;
  for (auto _ : state) {
    const std::size_t at = 8 * 60 + minute++ % (12 * 60);
    const json::Value params{{"now", fmt::format("2027-06-15T{:02}:{:02}", at / 60, at % 60)}};
    auto r = o->registry.run(*o->session, "calendar.reminders_tick", params);
    if (!r) return state.SkipWithError(r.error().message().c_str());
    notified += (*r)["notify"].size();
    benchmark::DoNotOptimize(*r);
  }
  state.counters["notified_per_tick"] = static_cast<double>(notified) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_Agenda31Days)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AgendaYear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AgendaYearPrinted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RemindersTick)->Unit(benchmark::kMillisecond)->UseRealTime();
