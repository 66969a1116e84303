/*
 * Times date formatting, template expansion, daily-name parsing and day-count conversion on inputs
 * built in memory. DoNotOptimize keeps the compiler from dropping results that nothing else reads.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "templates/daily.hpp"
#include "templates/date.hpp"
#include "templates/expand.hpp"
#include "templates/format.hpp"

namespace {

using namespace templates;

// Dereferenced unchecked, so these constants must stay a valid date and time.
date::DateTime sample() { return *date::DateTime::make(*date::Date::make(2024, 3, 9), 14, 5, 7); }

void BM_Format(benchmark::State& state) {
  auto dt = sample();
  for (auto _ : state) benchmark::DoNotOptimize(format::format(dt, "dddd, MMMM Do YYYY [at] h:mm:ss A"));
}
BENCHMARK(BM_Format);

void BM_ExpandLargeTemplate(benchmark::State& state) {
  std::string tmpl;
  // Adds whole copies, so the template may exceed the requested size by less than one copy; the
  // byte rate uses the real size.
  while (tmpl.size() < static_cast<std::size_t>(state.range(0)))
    tmpl += "# {{title}}\nCreated {{date}} at {{time}}; due {{date:dddd D MMM}}. Plain text line here.\n";
  expand::Vars vars{"Title", sample()};
  for (auto _ : state) benchmark::DoNotOptimize(expand::expand(tmpl, vars));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tmpl.size()));
}
BENCHMARK(BM_ExpandLargeTemplate)->Arg(64 << 10)->Arg(8 << 20);

void BM_ParseDailyName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(daily::parse_daily_name("YYYY-MM-DD", "2024-03-09"));
}
BENCHMARK(BM_ParseDailyName);

// 64 one-or-two-digit parts against a name that fails at its last byte.
void BM_ParseDailyNamePathological(benchmark::State& state) {
  std::string fmt;
  // Gives a 64-byte format, and the name is 63 + 1 bytes; both just fit kMaxNameBytes, so matching
  // really runs.
  for (int i = 0; i < 32; ++i) fmt += "MD";
  std::string name(63, '1');
  name += 'x';
  for (auto _ : state) benchmark::DoNotOptimize(daily::parse_daily_name(fmt, name));
}
BENCHMARK(BM_ParseDailyNamePathological);

void BM_DaysRoundTrip(benchmark::State& state) {
  std::int32_t n = 0;
  for (auto _ : state) {
    auto d = date::Date::from_days_since_epoch(n);
    benchmark::DoNotOptimize(d->to_days_since_epoch());
    // Keeps n from 0 to 2,932,895, within the years Date accepts, so d always holds a value.
    n = (n + 7919) % 2932896;
  }
}
BENCHMARK(BM_DaysRoundTrip);

}  // namespace
