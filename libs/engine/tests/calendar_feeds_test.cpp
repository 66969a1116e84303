/*
 * Follows calendar feeds from being added to showing up in the agenda, without any network. The
 * tests act as the fetching client: `calendar.sync_due` says which feeds to fetch, and the answer
 * is handed back through `calendar.sync_apply`, which updates the feed's cache and appends to a
 * log. The agenda then reads events from those caches. Google calendars keep a list of their own,
 * and the enabled ones also appear as entries in the shared feed list. Since these files live
 * under `.vellumtide`, the tests compare their exact bytes, including after refusals.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "folders_fixture.hpp"

namespace {

using vt_test::VaultTest;
using J = json::Value;

constexpr std::string_view kFeeds = ".vellumtide/calendar-feeds.json";
constexpr std::string_view kGoogle = ".vellumtide/calendar-google.json";
constexpr std::string_view kLog = ".vellumtide/calendar-sync.log";
// What a feed's cache file holds after the feed is dropped: the file is overwritten with this, not
// deleted.
constexpr std::string_view kEmptyCache =
    R"({"events":[],"status":{"attempted_at":null,"fetched_at":null,"etag":null,"error":null,"events":0,"skipped":0}})";
// Two usable events, one timed and one all-day with a rule, and a third without `DTSTART` that has
// to be counted as skipped. Lines end in CRLF, as iCalendar asks.
constexpr std::string_view kIcs =
    "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:e1\r\nDTSTART:20240501T090000\r\nDTEND:20240501T100000\r\nSUMMARY:Standup\r\n"
    "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:daily\r\nDTSTART;VALUE=DATE:20240501\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
    "SUMMARY:Daily\r\nCATEGORIES:x\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nSUMMARY:no start\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
// Has private parts in both the path and the query, so the tests can search replies, caches and
// logs for each of them.
constexpr std::string_view kSecretUrl = "https://cal.test/private/tok3n5ecret/basic.ics?key=abcd1234";

class CalendarFeeds : public VaultTest {
 protected:
  // The mask leaves just the permission bits, dropping the file type. If `stat` fails, the
  // expectation is recorded and the zeroed struct gives 0, which matches no expected mode.
  unsigned mode(std::string_view rel) const {
    struct stat st {};
    EXPECT_EQ(::stat((root / std::string(rel)).c_str(), &st), 0) << rel;
    return st.st_mode & 0777;
  }
  // `answer` is taken by value, so adding `id` and `now` does not touch the caller's object. The
  // fixed clock makes timestamps in the cache and log predictable.
  J apply(std::string_view id, J answer, std::string_view now = "2024-05-01T10:00") {
    answer["id"] = id;
    answer["now"] = now;
    return ok("calendar.sync_apply", answer);
  }
};

TEST_F(CalendarFeeds, AddListRemove) {
  open();
  EXPECT_EQ(ok("calendar.feeds", J::object()), (J{{"count", 0}, {"feeds", J::array()}}));
  EXPECT_EQ(ok("calendar.feed_add", {{"name", " Work "}, {"url", "webcal://cal.test/w.ics"}}), (J{{"id", "work"}, {"name", "Work"}}));
  // A repeated name gets a numbered id. An interval of -1 is not refused but stored as the default
  // 60, unlike 4 below, which is out of range.
  EXPECT_EQ(ok("calendar.feed_add", {{"name", "Work"}, {"url", kSecretUrl}, {"refresh_minutes", -1}})["id"], "work-2");
  EXPECT_EQ(ok("calendar.feed_add", {{"name", "Work"}, {"url", "http://x"}, {"refresh_minutes", 10080}}),
            (J{{"id", "work-3"}, {"name", "Work"}}));
  EXPECT_EQ(read(kFeeds),
            R"([{"id":"work","name":"Work","url":"https://cal.test/w.ics","refresh_minutes":60},)"
            R"({"id":"work-2","name":"Work","url":"https://cal.test/private/tok3n5ecret/basic.ics?key=abcd1234","refresh_minutes":60},)"
            R"({"id":"work-3","name":"Work","url":"http://x","refresh_minutes":10080}])");
  // The list holds full addresses, keys included, so just the owner may read or write it.
  EXPECT_EQ(mode(kFeeds), 0600u);

  const std::string before = read(kFeeds);
  EXPECT_EQ(fails("calendar.feed_add", {{"name", "x"}, {"url", "ftp://x"}}).message,
            "invalid calendar file: a feed address starts with https://, http:// or webcal://");
  EXPECT_EQ(fails("calendar.feed_add", {{"name", "x"}, {"url", "https://x"}, {"refresh_minutes", 4}}).message,
            "invalid calendar file: the refresh interval is 5 to 10080 minutes");
  // Beyond 32 bits an interval is held at the largest value, still out of range.
  EXPECT_EQ(fails("calendar.feed_add", {{"name", "x"}, {"url", "https://x"}, {"refresh_minutes", 5000000000}}).message,
            "invalid calendar file: the refresh interval is 5 to 10080 minutes");
  EXPECT_EQ(fails("calendar.feed_remove", {{"id", "nope"}}).code, "not_found");
  EXPECT_EQ(fails("calendar.feed_remove", {{"id", "nope"}}).message, "no feed `nope`");
  EXPECT_EQ(read(kFeeds), before);

  J listed = ok("calendar.feeds", J::object());
  // The listing has no `url` field. A feed that was never synced still has a full status, with
  // nulls and zero counts.
  EXPECT_EQ(listed["feeds"][1],
            (J{{"id", "work-2"},
               {"name", "Work"},
               {"refresh_minutes", 60},
               {"status", {{"attempted_at", nullptr}, {"error", nullptr}, {"etag", nullptr}, {"events", 0}, {"fetched_at", nullptr}, {"skipped", 0}}}}));
  EXPECT_EQ(listed.dump().find("cal.test"), std::string::npos);

  // `work-2` was never synced, so its cache file exists afterwards because the removal itself
  // writes the empty cache.
  EXPECT_EQ(ok("calendar.feed_remove", {{"id", "work-2"}}), (J{{"removed", "work-2"}}));
  EXPECT_EQ(ok("calendar.feeds", J::object())["count"], 2);
  EXPECT_EQ(read(".vellumtide/calendar-cache/work-2.json"), kEmptyCache);
}

TEST_F(CalendarFeeds, FiftyFeedsAtMost) {
  std::string list = "[";
  // Writes the list directly, since the limit is about what is stored. Doubled braces are literal
  // ones in a format string.
  for (int i = 0; i < 45; ++i) list += fmt::format(R"({{"id":"f{}","name":"F","url":"https://x/{}","refresh_minutes":60}},)", i, i);
  // Five Google entries bring the total to 50, so both kinds count towards the limit when a feed
  // is added. The last entry closes the array.
  for (int i = 0; i < 5; ++i)
    list += fmt::format(R"({{"id":"google-g{}","name":"G","url":"google://calendar/g{}","refresh_minutes":60}}{})", i, i, i < 4 ? "," : "]");
  write(kFeeds, list);
  open();
  auto e = fails("calendar.feed_add", {{"name", "one more"}, {"url", "https://y"}});
  EXPECT_EQ(e.code, "invalid_params");
  EXPECT_EQ(e.message, "at most 50 feeds");
  EXPECT_EQ(read(kFeeds), list);
}

TEST_F(CalendarFeeds, SyncCycle) {
  open();
  EXPECT_EQ(ok("calendar.sync_due", {{"now", "2024-05-01T10:00"}}), (J{{"count", 0}, {"feeds", J::array()}}));
  ok("calendar.feed_add", {{"name", "Work"}, {"url", kSecretUrl}});
  // A feed never tried before is due at once, and a bare date will do for `now`. Unlike the
  // listing, this reply has to carry the address, because the caller fetches it.
  EXPECT_EQ(ok("calendar.sync_due", {{"now", "2024-05-01"}}),
            (J{{"count", 1}, {"feeds", {{{"etag", nullptr}, {"id", "work"}, {"name", "Work"}, {"url", kSecretUrl}}}}}));

  // The event without a start is counted in `skipped` and does not make the whole answer fail.
  EXPECT_EQ(apply("work", {{"text", kIcs}, {"etag", "\"v1\""}}),
            (J{{"error", nullptr}, {"events", 2}, {"id", "work"}, {"skipped", 1}}));
  // Times without a zone are stored as they stand, `CATEGORIES` becomes `tags`, and the order of
  // the feed is kept.
  EXPECT_EQ(read(".vellumtide/calendar-cache/work.json"),
            R"({"events":[{"uid":"e1","event":{"title":"Standup","start":"2024-05-01T09:00","end":"2024-05-01T10:00"},"unsupported_rule":null},)"
            R"({"uid":"daily","event":{"title":"Daily","start":"2024-05-01","repeat":"FREQ=DAILY;COUNT=3","tags":["x"]},"unsupported_rule":null}],)"
            R"("status":{"attempted_at":"2024-05-01T10:00","fetched_at":"2024-05-01T10:00","etag":"\"v1\"","error":null,"events":2,"skipped":1}})");
  // A log line names the feed by its display name, never by its address.
  EXPECT_EQ(read(kLog), "{\"at\":\"2024-05-01T10:00\",\"error\":null,\"events\":2,\"feed\":\"Work\",\"ok\":true,\"skipped\":1}\n");

  // Not due again within the hour; with force, it is, with its tag.
  EXPECT_EQ(ok("calendar.sync_due", {{"now", "2024-05-01T10:59"}})["count"], 0);
  EXPECT_EQ(ok("calendar.sync_due", {{"now", "2024-05-01T10:59"}, {"force", true}})["feeds"][0]["etag"], "\"v1\"");
  EXPECT_EQ(ok("calendar.sync_due", {{"now", "2024-05-01T11:00"}})["count"], 1);

  // A failure that echoes the address keeps the events and shows no secret.
  J failed = apply("work",
                   {{"error", std::string("GET ") + std::string(kSecretUrl) + " failed: 403 for /private/tok3n5ecret/basic.ics"},
                    {"text", kIcs}},
                   "2024-05-01T11:00");
  EXPECT_EQ(failed, (J{{"error", "GET <feed> failed: 403 for <redacted>"}, {"events", 2}, {"id", "work"}, {"skipped", 1}}));
  // Retried 15 minutes after a failure.
  EXPECT_EQ(ok("calendar.sync_due", {{"now", "2024-05-01T11:15"}})["count"], 1);
  // A not-modified answer clears the error and moves `fetched_at`, but the stored tag stays: the
  // one sent along is ignored.
  EXPECT_EQ(apply("work", {{"not_modified", true}, {"etag", "ignored"}}, "2024-05-01T11:15")["error"], nullptr);
  J status = ok("calendar.feeds", J::object())["feeds"][0]["status"];
  EXPECT_EQ(status["etag"], "\"v1\"");
  EXPECT_EQ(status["fetched_at"], "2024-05-01T11:15");

  // Taken before the refusals below, so the cache can be compared once they have run.
  const std::string cache = read(".vellumtide/calendar-cache/work.json");
  // `not_modified` set to false counts as no answer at all.
  EXPECT_EQ(fails("calendar.sync_apply", {{"id", "work"}, {"not_modified", false}}).message,
            "give `text`, `not_modified` or `error`");
  EXPECT_EQ(fails("calendar.sync_apply", {{"id", "work"}, {"text", "x"}, {"now", "soon"}}).message,
            "`now`: invalid time: soon");
  // One minute past a full day of 1440.
  EXPECT_EQ(fails("calendar.sync_apply", {{"id", "work"}, {"text", "x"}, {"utc_offset_minutes", 1441}}).message,
            "invalid UTC offset: 1441 minutes");
  // This is 2^32, which would wrap to 0 if it were cut to 32 bits, and 0 is a valid offset. The
  // range is checked before narrowing.
  EXPECT_EQ(fails("calendar.sync_due", {{"utc_offset_minutes", 4294967296}}).message,
            "`utc_offset_minutes` is 4294967296, out of the 32-bit range");
  // An unknown feed is decided before the clock and the answer.
  EXPECT_EQ(fails("calendar.sync_apply", {{"id", "nope"}, {"now", "soon"}}).code, "not_found");
  EXPECT_EQ(read(".vellumtide/calendar-cache/work.json"), cache);

  // Nothing but the sync cycle's answer holds the address or its secrets.
  for (std::string_view file : {std::string_view(".vellumtide/calendar-cache/work.json"), kLog})
    for (std::string_view secret : {"tok3n5ecret", "abcd1234", "cal.test"})
      EXPECT_EQ(read(file).find(secret), std::string::npos) << file << " holds " << secret;
}

TEST_F(CalendarFeeds, SyncLogKeepsTwoHundredLines) {
  open();
  ok("calendar.feed_add", {{"name", "Work"}, {"url", "https://x"}});
  // Two lines, the second of them blank, plus 197 more make 199, one below the limit.
  std::string old = "first\r\n\r\n";
  for (int i = 0; i < 197; ++i) old += "line\n";
  write(kLog, old);
  apply("work", {{"error", "e"}});
  std::string log = read(kLog);
  // The 200th line fits, so nothing is dropped yet. The rewrite turns CRLF into LF and keeps the
  // blank line, which counts like the others.
  EXPECT_TRUE(log.starts_with("first\n\nline\n")) << log.substr(0, 20);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 200);
  apply("work", {{"error", "e"}});
  log = read(kLog);
  // The 201st line pushes out the oldest, `first`, and the log now begins with the blank line.
  EXPECT_TRUE(log.starts_with("\nline\n")) << log.substr(0, 20);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 200);
  // A log of 9 MiB is too large to carry over: its text is discarded and the new entry starts the
  // file afresh.
  write(kLog, std::string(9 * 1024 * 1024, 'x'));
  apply("work", {{"error", "e"}});
  EXPECT_EQ(read(kLog), "{\"at\":\"2024-05-01T10:00\",\"error\":\"e\",\"events\":0,\"feed\":\"Work\",\"ok\":false,\"skipped\":0}\n");
}

TEST_F(CalendarFeeds, ADamagedListReadsEmptyAndIsNeverReplaced) {
  // Three kinds of damage: an entry without an address, a negative interval, and text that is not
  // JSON. In the first, feed `a` is well formed, yet one bad entry makes the whole list
  // unreadable.
  for (const std::string& bad : std::vector<std::string>{
           R"([{"id":"a","name":"A","url":"https://a","refresh_minutes":60},{"id":"b","name":"B","refresh_minutes":60}])",
           R"([{"id":"a","name":"A","url":"https://a","refresh_minutes":-5}])", "not json"}) {
    write(kFeeds, bad);
    open();
    EXPECT_EQ(ok("calendar.feeds", J::object())["count"], 0);
    // For syncing, the unreadable list counts as empty, so even `a` is unknown.
    EXPECT_EQ(fails("calendar.sync_apply", {{"id", "a"}, {"error", "x"}}).code, "not_found");
    // Commands that would rewrite the list must refuse instead, since saving from an empty reading
    // would lose the user's feeds.
    for (auto [id, params] : {std::pair{"calendar.feed_add", J{{"name", "n"}, {"url", "https://n"}}},
                              std::pair{"calendar.feed_remove", J{{"id", "a"}}},
                              std::pair{"calendar.google_calendars", J{{"calendars", J::array({J{{"id", "g"}, {"enabled", true}}})}}},
                              std::pair{"calendar.google_disconnect", J::object()}}) {
      auto e = fails(id, params);
      EXPECT_EQ(e.code, "vault_error") << id;
      EXPECT_NE(e.message.find("calendar-feeds.json"), std::string::npos) << e.message;
    }
    EXPECT_EQ(read(kFeeds), bad);
    // The Google commands touch two files, so they have to find the feed list readable before they
    // write their own.
    EXPECT_FALSE(exists(kGoogle));
  }
}

TEST_F(CalendarFeeds, OnlySlugIdsNameCacheFiles) {
  // Used as a file name below `.vellumtide/calendar-cache/`, this id would climb two folders and
  // reach `Notes/x.json`, where the next line puts a well-formed cache.
  write(kFeeds, R"([{"id":"../../Notes/x","name":"Odd","url":"https://a","refresh_minutes":60}])");
  write("Notes/x.json", R"({"events":[{"event":{"title":"planted","start":"2024-05-01"}}]})");
  open();
  // A count of 0 shows that the planted file was not read as the feed's cache.
  EXPECT_EQ(ok("calendar.feeds", J::object())["feeds"][0]["status"]["events"], 0);
  auto e = fails("calendar.sync_apply", {{"id", "../../Notes/x"}, {"text", kIcs}});
  EXPECT_EQ(e.code, "vault_error");
  EXPECT_EQ(ok("calendar.agenda", {{"from", "2024-05-01"}, {"to", "2024-05-01"}})["count"], 0);
  // The odd entry can still be removed by its id, but the usual emptying of the cache is left out;
  // otherwise the note below would be overwritten.
  EXPECT_EQ(ok("calendar.feed_remove", {{"id", "../../Notes/x"}}), (J{{"removed", "../../Notes/x"}}));
  EXPECT_EQ(read("Notes/x.json"), R"({"events":[{"event":{"title":"planted","start":"2024-05-01"}}]})");
  EXPECT_FALSE(exists(kLog));
}

TEST_F(CalendarFeeds, TheAgendaShowsCachedEvents) {
  open();
  ok("calendar.feed_add", {{"name", "Work"}, {"url", "https://x"}});
  apply("work", {{"text", kIcs}});
  // The first event has a rule that is not supported, and the second has no `uid` but names its
  // own calendar. Together they show that one bad event does not hide the rest of its feed.
  write(".vellumtide/calendar-cache/bad.json",
        R"({"events":[{"uid":null,"event":{"title":"Broken","start":"2024-05-01","repeat":"FREQ=SECONDLY"}},)"
        R"({"event":{"title":"Mine","start":"2024-05-02","calendar":"Own"}}]})");
  std::string list = read(kFeeds);
  // The stored list ends in `]` without a newline, so inserting before the last character puts the
  // entry inside the array.
  list.insert(list.size() - 1, R"(,{"id":"bad","name":"Bad","url":"https://b","refresh_minutes":60})");
  write(kFeeds, list);
  // Both end days are included: two days of the daily event, the meeting and `Mine` make four. The
  // third daily occurrence, on May 3, falls outside.
  J r = ok("calendar.agenda", {{"from", "2024-05-01"}, {"to", "2024-05-02"}});
  EXPECT_EQ(r["count"], 4);
  const J& items = r["groups"][0]["items"];
  std::vector<std::string> ids;
  for (const auto& it : items) ids.push_back(it["id"].get<std::string>() + "@" + it["start"].get<std::string>());
  // An id is built from the feed id and the event's `uid`. Without a `uid` the position in the
  // cache is used, counted from 0, so `Mine` is 1 after the broken event. On May 1 the all-day
  // event comes before the timed one.
  EXPECT_EQ(ids, (std::vector<std::string>{"feed:work:daily@2024-05-01", "feed:work:e1@2024-05-01T09:00",
                                           "feed:work:daily@2024-05-02", "feed:bad:1@2024-05-02"}));
  // An event without a calendar of its own shows the feed's name; `Mine` keeps `Own`. `source` is
  // the feed's id, not its name.
  EXPECT_EQ(items[0]["calendar"], "Work");
  EXPECT_EQ(items[0]["source"], "work");
  EXPECT_EQ(items[0]["repeats"], false);
  EXPECT_EQ(items[3]["calendar"], "Own");
  // The broken event is reported with its feed's name in front, so the user can tell which feed it
  // came from.
  ASSERT_EQ(r["skipped"].size(), 1u);
  EXPECT_TRUE(r["skipped"][0].get<std::string>().starts_with("Bad: ")) << r["skipped"][0];
}

TEST_F(CalendarFeeds, GoogleCalendars) {
  open();
  ok("calendar.feed_add", {{"name", "Work"}, {"url", "https://x"}});
  EXPECT_EQ(ok("calendar.google_state", J::object()), (J{{"calendars", J::array()}}));
  const std::string long_name(100, 'n');
  // Five entries become four: `e` is listed twice and the first one, disabled, wins. `d` has
  // neither name nor state, so it takes its id as name and stays off.
  EXPECT_EQ(ok("calendar.google_calendars",
               {{"calendars", J::array({J{{"id", "a@x"}, {"name", "Holidays"}, {"enabled", true}},
                                       J{{"id", "b#c"}, {"name", long_name}, {"enabled", true}}, J{{"id", "d"}},
                                       J{{"id", "e"}, {"enabled", false}}, J{{"id", "e"}, {"enabled", true}}})}}),
            (J{{"count", 4}, {"enabled", 2}}));
  EXPECT_EQ(read(kGoogle), R"({"calendars":[{"id":"a@x","name":"Holidays","enabled":true},{"id":"b#c","name":")" +
                               std::string(80, 'n') +
                               R"(","enabled":true},{"id":"d","name":"d","enabled":false},{"id":"e","name":"e","enabled":false}]})");
  EXPECT_EQ(mode(kGoogle), 0600u);
  // Just the two enabled calendars become feeds, after the existing one. The stored name is cut to
  // 80 characters and the slug in the id to 40, while the address carries the calendar's id
  // unchanged.
  EXPECT_EQ(read(kFeeds),
            R"([{"id":"work","name":"Work","url":"https://x","refresh_minutes":60},)"
            R"({"id":"google-holidays","name":"Holidays","url":"google://calendar/a@x","refresh_minutes":60},)"
            R"({"id":"google-)" + std::string(40, 'n') + R"(","name":")" + std::string(80, 'n') +
                R"(","url":"google://calendar/b#c","refresh_minutes":60}])");
  EXPECT_EQ(ok("calendar.google_state", J::object())["calendars"][0], (J{{"enabled", true}, {"id", "a@x"}, {"name", "Holidays"}}));

  // A followed calendar reads its answer as Google JSON.
  EXPECT_EQ(apply("google-holidays", {{"text", R"({"items":[{"id":"h1","summary":"May Day","start":{"date":"2024-05-01"}}]})"}})["events"], 1);

  // Renamed but still enabled: the feed stays as it is. Left out: dropped, its cache emptied.
  ok("calendar.google_calendars", {{"calendars", J::array({J{{"id", "a@x"}, {"name", "Feiertage"}}, J{{"id", "d"}}})}});
  EXPECT_EQ(read(kFeeds),
            R"([{"id":"work","name":"Work","url":"https://x","refresh_minutes":60},)"
            R"({"id":"google-holidays","name":"Holidays","url":"google://calendar/a@x","refresh_minutes":60}])");
  EXPECT_EQ(read(".vellumtide/calendar-cache/google-" + std::string(40, 'n') + ".json"), kEmptyCache);
  // `a@x` was sent without `enabled` and keeps its earlier state. The new name is stored here,
  // though the feed entry still says `Holidays`; `b#c` and `e` were left out and are gone.
  EXPECT_EQ(read(kGoogle), R"({"calendars":[{"id":"a@x","name":"Feiertage","enabled":true},{"id":"d","name":"d","enabled":false}]})");

  // Disconnecting drops the Google feeds, empties their caches and clears the calendar list, while
  // the plain feed stays.
  EXPECT_EQ(ok("calendar.google_disconnect", J::object()), (J{{"disconnected", true}}));
  EXPECT_EQ(read(kFeeds), R"([{"id":"work","name":"Work","url":"https://x","refresh_minutes":60}])");
  EXPECT_EQ(read(".vellumtide/calendar-cache/google-holidays.json"), kEmptyCache);
  EXPECT_EQ(read(kGoogle), R"({"calendars":[]})");
  // Without Google feeds the list keeps its bytes.
  const std::string before = read(kFeeds);
  ok("calendar.google_disconnect", J::object());
  EXPECT_EQ(read(kFeeds), before);
}

TEST_F(CalendarFeeds, GoogleRefusalsWriteNothing) {
  open();
  J many = J::array();
  // The same id 501 times would merge into one calendar, so the limit must be applied to what was
  // sent, before duplicates are removed.
  for (int i = 0; i < 501; ++i) many.push_back({{"id", "same"}});
  J thirty_one = J::array();
  for (int i = 0; i < 31; ++i) thirty_one.push_back({{"id", "c" + std::to_string(i)}, {"enabled", true}});
  // A blank name is refused, whereas a missing one falls back to the id. The last two cases fail
  // on the rules for feed entries, so those too must be checked before either file is written.
  const struct {
    J calendars;
    std::string_view message;
  } cases[] = {
      {many, "at most 500 calendars"},
      {J::array({J{{"id", ""}}}), "each calendar needs an `id`"},
      {J::array({J{{"name", "n"}}}), "each calendar needs an `id`"},
      {J::array({J("x")}), "each calendar needs an `id`"},
      {J::array({J{{"id", 5}}}), "each calendar needs an `id`"},
      {thirty_one, "at most 30 calendars can be on at once"},
      {J::array({J{{"id", "ok"}, {"name", "  "}, {"enabled", true}}}), "invalid calendar file: a feed name is 1 to 80 characters"},
      {J::array({J{{"id", "a b"}, {"enabled", true}}}),
       "invalid calendar file: a Google calendar id has no spaces and is at most 512 bytes"},
  };
  for (const auto& c : cases) {
    auto e = fails("calendar.google_calendars", {{"calendars", c.calendars}});
    EXPECT_EQ(e.code, "invalid_params");
    EXPECT_EQ(e.message, c.message);
    EXPECT_FALSE(exists(kFeeds));
    EXPECT_FALSE(exists(kGoogle));
  }
  // 50 ICS feeds still take followed calendars.
  std::string list = "[";
  for (int i = 0; i < 50; ++i) list += fmt::format(R"({}{{"id":"f{}","name":"F","url":"https://x/{}","refresh_minutes":60}})", i ? "," : "", i, i);
  write(kFeeds, list + "]");
  // The limit of 50 applies when a feed is added by hand; following a calendar may take the list
  // to 51, after which a manual add is still refused.
  EXPECT_EQ(ok("calendar.google_calendars", {{"calendars", J::array({J{{"id", "g"}, {"enabled", true}}})}})["enabled"], 1);
  EXPECT_EQ(fails("calendar.feed_add", {{"name", "n"}, {"url", "https://n"}}).message, "at most 50 feeds");

  // A stored list that does not read is never replaced.
  write(kGoogle, R"({"calendars":[{"id":"g","name":"g"}]})");
  EXPECT_EQ(ok("calendar.google_state", J::object())["calendars"], J::array());
  EXPECT_EQ(fails("calendar.google_calendars", {{"calendars", J::array()}}).code, "vault_error");
  EXPECT_EQ(fails("calendar.google_disconnect", J::object()).code, "vault_error");
  EXPECT_EQ(read(kGoogle), R"({"calendars":[{"id":"g","name":"g"}]})");
}

TEST_F(CalendarFeeds, ReadOnlySessionsOnlyRead) {
  open_read_only();
  EXPECT_EQ(ok("calendar.feeds", J::object())["count"], 0);
  EXPECT_EQ(ok("calendar.google_state", J::object())["calendars"], J::array());
  // Parameters are empty, yet the answer is `disabled` and not a complaint about missing fields:
  // the session's mode is decided first. `calendar.sync_due` is refused too, though it looks like
  // a query.
  for (const char* id : {"calendar.feed_add", "calendar.sync_due", "calendar.sync_apply", "calendar.google_disconnect"}) {
    auto r = run(id, J::object());
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().code(), "disabled") << id;
  }
}

}  // namespace
