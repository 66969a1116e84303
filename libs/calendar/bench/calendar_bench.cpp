// Expansion and query timings, with the two recurrence oracles timed on the
// same rules and windows in the same run (counters `rrule_ms`, `dateutil_ms`
// and our speed-up over each, `x_rrule`, `x_dateutil`; absent when an oracle
// is not installed: run scripts/install-test-deps).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "calendar/query.hpp"
#include "calendar/recur.hpp"
#include "json/json.hpp"

namespace {

using calendar::recur::Rule;
using calendar::time::EventTime;
using templates::date::Date;

// A recurrence rule and its first date-time, kept as text so that the same strings can be handed
// to the oracles.
struct Series {
  std::string rule;
  std::string start;
};

// A set of series and the date window they are expanded over.
struct Workload {
  std::vector<Series> series;
  std::string from;
  std::string to;
};

// The text has to be a valid date-time, because the result is dereferenced unchecked.
EventTime T(const std::string& s) { return *EventTime::parse(s); }

Workload one(std::string rule, std::string start) { return {{{std::move(rule), std::move(start)}}, "2024-01-01", "2024-12-31"}; }

// 1000 series of every frequency, started over the 25 years before 2024.
Workload mixed() {
  // The fixed seed repeats the same generator sequence in every run.
  std::mt19937 rng(20240510);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* days[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  Workload w{{}, "2024-01-01", "2024-12-31"};
  for (int i = 0; i < 1000; ++i) {
    char start[32];
    // Days stop at 28 so that the date exists in every month, and minutes fall on quarter hours.
    // Years run through 2024, so some series can begin inside the window.
    std::snprintf(start, sizeof start, "%04d-%02d-%02dT%02d:%02d", pick(1999, 2024), pick(1, 12), pick(1, 28),
                  pick(0, 23), pick(0, 3) * 15);
    std::string rule;
    // Cycles through the frequencies, giving 250 series of each.
    switch (i % 4) {
      case 0: rule = "FREQ=DAILY;INTERVAL=" + std::to_string(pick(1, 3)); break;
      case 1: {
        rule = "FREQ=WEEKLY;BYDAY=";
        int n = pick(1, 5);
        // Days are drawn independently, so a weekday may appear twice in one rule.
        for (int d = 0; d < n; ++d) rule += std::string(d ? "," : "") + days[pick(0, 6)];
        break;
      }
      case 2: rule = "FREQ=MONTHLY"; break;
      default: rule = "FREQ=YEARLY"; break;
    }
    // The two remainders exclude each other, so no rule has both an end date and a count. Both
    // select odd i, hence only weekly and yearly series are limited; daily and monthly ones run on
    // without an end.
    if (i % 10 == 7) rule += ";UNTIL=2024-09-30";
    if (i % 10 == 9) rule += ";COUNT=" + std::to_string(pick(100, 3000));
    w.series.push_back({rule, start});
  }
  return w;
}

// Runs an oracle script over the workload once; milliseconds per pass.
double oracle_ms(const char* program, const char* script, const Workload& w) {
  const std::string dir = VT_SOURCE_DIR "/libs/calendar/bench/";
  // The process id keeps benchmarks running at the same time from sharing an input file.
  const std::string input = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                            "/vt-calendar-bench-" + std::to_string(::getpid()) + ".json";
  json::Value v = json::Value::object();
  v["from"] = w.from;
  v["to"] = w.to;
  auto& list = v["series"] = json::Value::array();
  for (const auto& s : w.series) list.push_back(json::Value{{"rule", s.rule}, {"start", s.start}});
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the oracle starts.
  std::ofstream(input) << *json::write_compact(v);
  // Error output is dropped because a missing oracle is an expected case.
  const std::string cmd = std::string("TZ=UTC ") + program + " " + dir + script + " " + VT_SOURCE_DIR "/tests/node " +
                          input + " 2>/dev/null";
  // Zero means no timing: the program did not start, printed no number or exited with an error.
  // The caller then leaves out its counters.
  double ms = 0;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &ms) != 1) ms = 0;
    if (::pclose(p) != 0) ms = 0;
  }
  std::remove(input.c_str());
  return ms;
}

// The oracles' times for a workload, measured once per process.
const std::pair<double, double>& peer_ms(const Workload& w) {
  // The key is the workload's address, so callers must pass objects that live as long as the
  // process. The library may run a benchmark function several times, and the cache keeps the slow
  // oracles from being started again. Map nodes do not move, so the returned reference stays
  // valid.
  static std::map<const Workload*, std::pair<double, double>> peers;
  auto [it, fresh] = peers.try_emplace(&w);
  if (fresh) it->second = {oracle_ms("node", "rrule_bench.js", w), oracle_ms("/usr/bin/python3", "dateutil_bench.py", w)};
  return it->second;
}

void expand(benchmark::State& state, const Workload& w) {
  const Date from = T(w.from).date(), to = T(w.to).date();
  std::size_t total = 0;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Reset on each pass, so the counter reports the occurrences of one pass and not the sum over
    // all iterations.
    total = 0;
    for (const auto& s : w.series) {
      // Parsing the rule and the start is inside the timed loop, so it counts towards the result.
      auto rule = Rule::parse(s.rule);
      auto list = rule->occurrences(T(s.start), {}, from, to);
      total += list->size();
      benchmark::DoNotOptimize(list);
    }
  }
  // Average milliseconds for one pass, the same unit the oracles report. It is taken before
  // peer_ms, so their running time is not included.
  const double ours_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count() /
      static_cast<double>(state.iterations());
  state.counters["occurrences"] = static_cast<double>(total);
  const auto& [rrule_ms, dateutil_ms] = peer_ms(w);
  if (rrule_ms > 0) {
    state.counters["rrule_ms"] = rrule_ms;
    // Above 1 means our expansion is faster: 50 ms against 2 ms gives 25.
    state.counters["x_rrule"] = rrule_ms / ours_ms;
  }
  if (dateutil_ms > 0) {
    state.counters["dateutil_ms"] = dateutil_ms;
    state.counters["x_dateutil"] = dateutil_ms / ours_ms;
  }
}

const Workload kDailyYear = one("FREQ=DAILY", "2024-01-01T09:00");
// Same rule and window as kDailyYear but begun 25 years earlier, which shows what the distance
// between start and window costs.
const Workload kDailyYearLate = one("FREQ=DAILY", "1999-01-01T09:00");
const Workload kMixed = mixed();

void BM_DailyYear(benchmark::State& s) { expand(s, kDailyYear); }
void BM_DailyYearStartedTwentyFiveYearsEarlier(benchmark::State& s) { expand(s, kDailyYearLate); }
void BM_ThousandMixedSeriesOverAYear(benchmark::State& s) { expand(s, kMixed); }
// The unit changes only how the benchmark's own time is shown; the oracle counters stay in
// milliseconds.
BENCHMARK(BM_DailyYear)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DailyYearStartedTwentyFiveYearsEarlier)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThousandMixedSeriesOverAYear)->Unit(benchmark::kMillisecond);

// 100,000 items over 3661 days, grouped by day.
void BM_QueryGroupByDay(benchmark::State& state) {
  // Items are built before the timed loop, so only the query is measured.
  std::vector<calendar::item::Item> items;
  items.reserve(100000);
  std::mt19937 rng(7);
  const Date first = *Date::make(2020, 1, 1);
  for (int i = 0; i < 100000; ++i) {
    calendar::item::ItemText text;
    // Ids repeat after 10000, so ten items share each one.
    text.id = "Calendar/event-" + std::to_string(i % 10000) + ".md";
    text.title = "Event " + std::to_string(i);
    text.tags = {"work", "t" + std::to_string(i % 50)};
    // Offsets run from 0 to 3660, from 2020-01-01 to 2030-01-08, with about 27 items a day.
    const Date d = *first.add_days(static_cast<std::int32_t>(rng() % 3661));
    auto it = calendar::item::make_item(std::move(text), calendar::item::Kind::Event,
                                        EventTime::at(d, static_cast<std::uint8_t>(rng() % 24), 0));
    items.push_back(std::move(it));
  }
  calendar::query::Query q;
  q.group = calendar::query::GroupKey::Day;
  std::size_t groups = 0;
  for (auto _ : state) {
    auto result = calendar::query::run_query(items, q, 1);
    groups = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_QueryGroupByDay)->Unit(benchmark::kMillisecond);

}  // namespace
