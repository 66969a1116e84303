// The feed import on seeded inputs at its limits, beside the peers:
//   - a 4 MiB iCalendar feed of 10,000 events: `parse_ics`, with ical.js's
//     bare ICAL.parse, ical.js reading the fields and python3-icalendar
//     reading them (each peer timed once per process, `*_ms`, `x_*` our
//     speed-up);
//   - a 10 MB text, refused before it is read;
//   - a 10 MB Google answer of 10,000 items: `parse_events`, with node's
//     JSON.parse of the same text.
// `peak_x_input` is the heap at its highest during one import over the
// input's bytes, counted by a replacement of the global allocation
// functions that counts only while a memory pass runs.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "calendar/feed/google.hpp"
#include "calendar/feed/ics.hpp"

namespace {

// Builds two large inputs from a fixed seed, times the calendar parsers on them, then reruns each
// parser once with heap counting on and hands the same text to outside programs through a
// temporary file. The allocation operators stay replaced for the whole process but add to the
// shared totals just while `g_counting` is set. Texts and peer timings are cached in function
// statics, since the benchmark library may call a function several times. Each parser benchmark
// reads its elapsed time before the memory pass and the peers, so neither counts as parse time.
std::atomic<bool> g_counting{false};
// Plain integers, so a counted import must stay on one thread. Signed, because freeing a block
// allocated before counting began takes `g_live` below zero.
std::int64_t g_live = 0, g_peak = 0;

// Adds the block's usable size, which can exceed the request, so that the same figure can be
// subtracted on release. Allocating 100 and 50, then freeing 100, leaves live 50 and peak 150.
void note_alloc(void* p) {
  if (!p || !g_counting.load(std::memory_order_relaxed)) return;
  g_live += static_cast<std::int64_t>(malloc_usable_size(p));
  if (g_live > g_peak) g_peak = g_live;
}

}  // namespace

void* operator new(std::size_t n) {
  // `malloc(0)` may return null, which the next line would take for exhausted memory, so an empty
  // request asks for one byte.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  // The size has to be read before `free`, while the block still belongs to the program.
  if (g_counting.load(std::memory_order_relaxed)) g_live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
// The passed size is ignored: subtracting the requested size instead of the usable one would
// unbalance `g_live`.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace {

// Equals both `ics::kMaxEvents` and `google::kMaxItems`, so a larger value would have the inputs
// refused instead of parsed.
constexpr std::size_t kEvents = 10000;
constexpr std::uint32_t kSeed = 20241227;

// A folded DESCRIPTION of `bytes` bytes at most, line ends included.
std::string description(std::size_t bytes) {
  // Holds no comma, semicolon or backslash, so the text needs no iCalendar escaping.
  constexpr std::string_view kWords = "Agenda and notes for the meeting. ";
  std::string out = "DESCRIPTION:";
  auto fill = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(kWords[(out.size() + i) % kWords.size()]);
  };
  // Room for the name, one character and the line end, 15 bytes in all; it also keeps the unsigned
  // subtractions below from wrapping.
  if (bytes < out.size() + 3) return {};
  std::size_t line = std::min<std::size_t>(75, bytes - 2) - out.size();
  fill(line);
  // Each pass needs 3 bytes for the fold and keeps 2 for the final line end. For `bytes` = 100 the
  // first line brings `out` to 75, `room` is 20, `out` becomes 98, and the last "\r\n" makes
  // exactly 100.
  while (out.size() + 3 + 2 < bytes) {
    // 74 characters after the leading space give a 75-byte line, the folding length of RFC 5545.
    const std::size_t room = std::min<std::size_t>(74, bytes - out.size() - 3 - 2);
    out += "\r\n ";
    fill(room);
  }
  return out + "\r\n";
}

// A feed of `kEvents` events filled to just under 4 MiB with descriptions,
// with the properties the import reads in the mix real feeds have.
std::string make_ics() {
  std::mt19937 rng(kSeed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//vellumtide bench//EN\r\n";
  const std::string tail = "END:VCALENDAR\r\n";
  std::vector<std::string> events;
  std::size_t total = head.size() + tail.size();
  for (std::size_t i = 0; i < kEvents; ++i) {
    std::string ev;
    // Separate declarators are evaluated in order, which fixes the order of the draws. The day
    // stops at 27 so that `d + 1` exists in every month, February included.
    const int y = pick(2020, 2030), m = pick(1, 12), d = pick(1, 27), h = pick(0, 22);
    ev += fmt::format("BEGIN:VEVENT\r\nUID:{}-{}@bench.test\r\nDTSTAMP:20240101T000000Z\r\n", i, pick(0, 1 << 30));
    if (i % 4 == 0) {
      // DTEND is exclusive for dates, so the following day makes this a one-day event.
      ev += fmt::format("DTSTART;VALUE=DATE:{:04}{:02}{:02}\r\nDTEND;VALUE=DATE:{:04}{:02}{:02}\r\n", y, m, d, y, m, d + 1);
    } else {
      ev += fmt::format("DTSTART;TZID=Europe/Berlin:{:04}{:02}{:02}T{:02}0000\r\n", y, m, d, h);
      ev += fmt::format("DTEND;TZID=Europe/Berlin:{:04}{:02}{:02}T{:02}3000\r\n", y, m, d, h);
    }
    ev += fmt::format("SUMMARY:Meeting {} about the plan\\, part {}\r\n", i, pick(1, 9));
    if (i % 5 == 0) ev += "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10\r\n";
    if (i % 7 == 0) ev += "RRULE:FREQ=MONTHLY;BYDAY=1MO\r\n";
    if (i % 3 == 0) ev += "CATEGORIES:Work,Team\r\n";
    ev += "STATUS:CONFIRMED\r\n";
    if (i % 2 == 0) ev += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:Reminder\r\nEND:VALARM\r\n";
    ev += "END:VEVENT\r\n";
    total += ev.size();
    events.push_back(std::move(ev));
  }
  // The rest of the budget is shared out as descriptions.
  const std::size_t pad = (calendar::feed::ics::kMaxTextBytes - total) / kEvents;
  std::string out = head;
  out.reserve(calendar::feed::ics::kMaxTextBytes);
  for (auto& ev : events) {
    // Inserted just before END:VEVENT, after any END:VALARM, so the description belongs to the
    // event and not to its alarm.
    ev.insert(ev.size() - std::string_view("END:VEVENT\r\n").size(), description(pad));
    out += ev;
  }
  return out + tail;
}

std::string make_google() {
  std::mt19937 rng(kSeed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string out = R"({"kind":"calendar#events","summary":"Work","items":[)";
  // 1,000 bytes an item. Padding goes in 17-byte steps, so an item ends between 999 and 1,015
  // bytes and the answer stays well under `kMaxAnswerBytes`.
  const std::size_t per_item = 10000000 / kEvents;
  for (std::size_t i = 0; i < kEvents; ++i) {
    const std::size_t begun = out.size();
    const int y = pick(2020, 2030), m = pick(1, 12), d = pick(1, 28), h = pick(0, 22);
    out += fmt::format(
        R"({}{{"kind":"calendar#event","id":"ev{}x{}","status":"confirmed","htmlLink":"https://calendar.test/event?eid={}",)"
        R"("summary":"Meeting {}","start":{{"dateTime":"{:04}-{:02}-{:02}T{:02}:00:00+01:00","timeZone":"Europe/Berlin"}},)"
        R"("end":{{"dateTime":"{:04}-{:02}-{:02}T{:02}:30:00+01:00"}},"reminders":{{"useDefault":false,"overrides":[{{"method":"popup","minutes":10}}]}},)",
        i ? "," : "", i, pick(0, 1 << 30), i, i, y, m, d, h, y, m, d, h);
    out += R"("description":")";
    while (out.size() - begun + 3 < per_item) out += "agenda and notes ";
    // Closes the description string and the item object that the format string above left open.
    out += "\"}";
  }
  out += "]}";
  return out;
}

std::string temp_file(const std::string& name, const std::string& text) {
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/vt-feed-bench-" +
                           std::to_string(::getpid()) + "-" + name;
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // closed before a peer opens the path.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A peer's milliseconds, measured once per process; 0 when it cannot run.
double peer_ms(const std::string& cmd) {
  static std::map<std::string, double> seen;
  // The entry goes in as 0 before the command runs, so a failure is remembered too and not tried
  // again.
  auto [it, fresh] = seen.try_emplace(cmd, 0.0);
  if (!fresh) return it->second;
  if (FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r")) {
    if (std::fscanf(p, "%lf", &it->second) != 1) it->second = 0;
    // A number printed before a failing exit is discarded.
    if (::pclose(p) != 0) it->second = 0;
  }
  return it->second;
}

const std::string& ics_text() {
  static const std::string text = make_ics();
  return text;
}
const std::string& google_text() {
  static const std::string text = make_google();
  return text;
}

template <class F>
double peak_over_input(F&& import, std::size_t input) {
  // Reset before counting starts, so each pass reports its own peak. The callback should also
  // destroy its result, as both callers do by passing a temporary.
  g_live = g_peak = 0;
  g_counting = true;
  import();
  g_counting = false;
  return static_cast<double>(g_peak) / static_cast<double>(input);
}

// Our milliseconds per iteration since `began`, with the input's size and
// the events it gave as counters.
double record(benchmark::State& state, std::chrono::steady_clock::time_point began, std::size_t bytes, std::size_t events) {
  // Call this straight after the timed loop: the clock is read here, and work done in between
  // would be spread over the iterations.
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["events"] = static_cast<double>(events);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count() /
         static_cast<double>(state.iterations());
}

void ratio(benchmark::State& state, std::string_view name, double peer, double ours_ms) {
  // A peer that gave no time gets no counters, rather than a speed-up of 0. With a peer at 120 ms
  // and ours at 40, `x_` is 3.
  if (peer <= 0) return;
  state.counters[std::string(name) + "_ms"] = peer;
  state.counters["x_" + std::string(name)] = peer / ours_ms;
}

void BM_ParseIcs4MiB(benchmark::State& state) {
  // Fetched before the clock starts, because the first call builds the whole feed.
  const std::string& text = ics_text();
  std::size_t events = 0;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto im = calendar::feed::ics::parse_ics(text);
    if (!im) state.SkipWithError(im.error().message().c_str());
    events = im ? im->events.size() : 0;
    // Keeps the parse from being optimised away; `im` is destroyed within the iteration, so
    // freeing the events is part of the time.
    benchmark::DoNotOptimize(im);
  }
  const double ours = record(state, began, text.size(), events);
  state.counters["peak_x_input"] = peak_over_input([&] { benchmark::DoNotOptimize(calendar::feed::ics::parse_ics(text)); }, text.size());
  // The process id keeps this path the same on repeated calls, so the commands below still match
  // their entries in `peer_ms`.
  const std::string file = temp_file("feed.ics", text);
  const std::string node = "node " VT_SOURCE_DIR "/libs/calendar/bench/icaljs_bench.js " VT_SOURCE_DIR "/tests/node " + file;
  ratio(state, "icaljs_parse", peer_ms(node + " parse"), ours);
  ratio(state, "icaljs_fields", peer_ms(node + " fields"), ours);
  ratio(state, "python_icalendar", peer_ms("/usr/bin/python3 " VT_SOURCE_DIR "/libs/calendar/bench/icalendar_bench.py " + file), ours);
  std::remove(file.c_str());
}

void BM_RefuseTenMegabytes(benchmark::State& state) {
  // Over twice `ics::kMaxTextBytes` (4,194,304), so the loop times the size refusal and the
  // building of its error.
  const std::string text(10000000, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(calendar::feed::ics::parse_ics(text));
}

void BM_GoogleTenMegabytes(benchmark::State& state) {
  const std::string& text = google_text();
  std::size_t events = 0;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto im = calendar::feed::google::parse_events(text);
    if (!im) state.SkipWithError(im.error().message().c_str());
    events = im ? im->events.size() : 0;
    benchmark::DoNotOptimize(im);
  }
  const double ours = record(state, began, text.size(), events);
  state.counters["peak_x_input"] =
      peak_over_input([&] { benchmark::DoNotOptimize(calendar::feed::google::parse_events(text)); }, text.size());
  const std::string file = temp_file("google.json", text);
  ratio(state, "node_json_parse",
        peer_ms("node " VT_SOURCE_DIR "/libs/calendar/bench/icaljs_bench.js " VT_SOURCE_DIR "/tests/node " + file + " json"), ours);
  std::remove(file.c_str());
}

}  // namespace

BENCHMARK(BM_ParseIcs4MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseTenMegabytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GoogleTenMegabytes)->Unit(benchmark::kMillisecond);
