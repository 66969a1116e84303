// `calendar.feeds` and `calendar.sync_due` over 50 subscribed feeds whose
// caches hold 10,000 events each (about 1.4 MB apiece): both commands read
// every cache whole, once, since one bad event empties a cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "calendar/feed/store.hpp"
#include "engine/commands/registration.hpp"
#include "engine/registry.hpp"
#include "engine/vault/session.hpp"

namespace {

using engine::vault::session::Session;
namespace fs = std::filesystem;
namespace feed = calendar::feed;

// Both benchmarks share these sizes: 50 feeds of 10,000 events each give 500,000 cached events per
// call.
constexpr int kFeeds = 50;
constexpr int kEvents = 10000;

struct Fixture {
  fs::path root;
  std::optional<Session> session;
  engine::registry::Registry<Session> registry;
  std::size_t cache_bytes = 0;

  ~Fixture() {
    // The session goes before its folder is deleted, and the error_code overload keeps a failed
    // removal from throwing out of the destructor.
    session.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// The first call builds the folder, the feeds and the session, and later calls return the same
// fixture, so both benchmarks read the same files. The static owner deletes the folder at exit.
Fixture& fixture() {
  static const std::unique_ptr<Fixture> f = [] {
    auto made = std::make_unique<Fixture>();
    Fixture& out = *made;
    // mkdtemp writes the chosen name over the X's, so it needs a string it can change.
    std::string tmpl = (fs::temp_directory_path() / "vt-bench-feeds-XXXXXX").string();
    out.root = ::mkdtemp(tmpl.data());
    std::vector<feed::sync::Feed> list;
    feed::sync::CachedFeed cache;
    for (int i = 0; i < kEvents; ++i) {
      calendar::model::Event e;
      e.title = fmt::format("Meeting {} about the plan", i);
      // Days stop at 28 so that each date exists in its month, since the parse result is
      // dereferenced unchecked. Event 30 starts at 2024-07-03T06:00 and ends at 06:30.
      e.start = *calendar::time::EventTime::parse(fmt::format("2024-{:02}-{:02}T{:02}:00", i % 12 + 1, i % 28 + 1, i % 24));
      e.end = *calendar::time::EventTime::parse(fmt::format("2024-{:02}-{:02}T{:02}:30", i % 12 + 1, i % 28 + 1, i % 24));
      e.tz = "Europe/Berlin";
      // The moduli mix the events: 2,000 repeat, 5,000 have a reminder and 3,334 have tags. Event
      // 30 has all three, event 1 none.
      if (i % 5 == 0) e.repeat = "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=10";
      if (i % 2 == 0) e.reminders = {{15}};
      if (i % 3 == 0) e.tags = {"Work", "Team"};
      e.status = calendar::model::Status::Confirmed;
      cache.events.push_back(feed::ics::IcsEvent{fmt::format("{}@bench.test", i), e, std::nullopt});
    }
    cache.status = feed::sync::FeedStatus{"2024-05-01T10:00", "2024-05-01T10:00", "\"v1\"", std::nullopt, kEvents, 0};
    // Encoded once and written under each feed's name, so the 50 caches are byte for byte the
    // same.
    const std::string cache_text = feed::store::encode_cache(cache);
    fs::create_directories(out.root / ".vellumtide/calendar-cache");
    for (int i = 0; i < kFeeds; ++i) {
      list.push_back(feed::sync::Feed{fmt::format("feed-{}", i), fmt::format("Feed {}", i),
                                      fmt::format("https://cal.test/{}.ics", i), 60});
      std::ofstream(out.root / fmt::format(".vellumtide/calendar-cache/feed-{}.json", i), std::ios::binary) << cache_text;
      out.cache_bytes += cache_text.size();
    }
    std::ofstream(out.root / ".vellumtide/calendar-feeds.json", std::ios::binary) << feed::store::encode_feeds(list);
    auto s = Session::open_with(out.root, engine::prefs::config::SessionConfig{}, 1);
    // A failed open leaves the session empty, which `run` checks before its loop.
    if (s) out.session.emplace(std::move(*s));
    (void)engine::commands::register_all(out.registry);
    return made;
  }();
  return *f;
}

void run(benchmark::State& state, std::string_view id, const json::Value& params) {
  // Fetched before the loop, so building the fixture is never timed.
  Fixture& f = fixture();
  if (!f.session) {
    state.SkipWithError("the session did not open");
    return;
  }
  std::size_t count = 0;
  for (auto _ : state) {
    auto r = f.registry.run(*f.session, id, params);
    if (!r) state.SkipWithError(r.error().message().c_str());
    count = r ? (*r)["count"].get<std::size_t>() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["feeds"] = static_cast<double>(count);
  state.counters["cache_mb"] = static_cast<double>(f.cache_bytes) / 1e6;
}

void BM_CalendarFeeds50x10000(benchmark::State& state) { run(state, "calendar.feeds", json::Value::object()); }
void BM_SyncDue50x10000(benchmark::State& state) {
  // This time is two hours after the 10:00 times stored in each cache's status.
  run(state, "calendar.sync_due", json::Value{{"now", "2024-05-01T12:00"}});
}

}  // namespace

BENCHMARK(BM_CalendarFeeds50x10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncDue50x10000)->Unit(benchmark::kMillisecond);
