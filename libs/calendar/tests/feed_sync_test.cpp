#include "calendar/feed/sync.hpp"

#include <gtest/gtest.h>

#include "calendar/feed/store.hpp"
#include "support.hpp"

namespace calendar::feed::sync {
namespace {

using calendar::testing::T;

std::string failure(std::expected<Feed, error::Error> f) { return f ? std::string("(made)") : f.error().message(); }

TEST(Feed, Make) {
  auto f = Feed::make("  Work  ", "webcal://cal.test/a/b.ics", std::nullopt);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (Feed{"work", "Work", "https://cal.test/a/b.ics", 60}));
  EXPECT_EQ(Feed::make("W", " http://x ", 5)->url, "http://x");

  constexpr std::string_view kScheme = "invalid calendar file: a feed address starts with https://, http:// or webcal://";
  constexpr std::string_view kSpaces = "invalid calendar file: the feed address is empty-looking, has spaces or is too long";
  const struct {
    std::string name, address;
    std::optional<std::uint32_t> refresh;
    std::string_view message;
  } cases[] = {
      {"W", "HTTPS://x", std::nullopt, kScheme},
      {"W", "ftp://x", std::nullopt, kScheme},
      {"W", "   ", std::nullopt, kScheme},
      {"W", "https://", std::nullopt, kScheme},
      {"W", "x.test/cal", std::nullopt, kScheme},
      {"W", "https://a b", std::nullopt, kSpaces},
      {"W", "https://a\xC2\xA0" "b", std::nullopt, kSpaces},
      {"W", "https://a\x7f", std::nullopt, kSpaces},
      {"W", "https://" + std::string(2041, 'a'), std::nullopt, kSpaces},
      {"W", "https://x", 4, "invalid calendar file: the refresh interval is 5 to 10080 minutes"},
      {"W", "https://x", 10081, "invalid calendar file: the refresh interval is 5 to 10080 minutes"},
      {"   ", "https://x", std::nullopt, "invalid calendar file: a feed name is 1 to 80 characters"},
      {std::string(81, 'a'), "https://x", std::nullopt, "invalid calendar file: a feed name is 1 to 80 characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(Feed::make(c.name, c.address, c.refresh)), c.message) << c.address;
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(failure(Feed::make(wide, "https://x", std::nullopt)), "(made)");
  EXPECT_EQ(failure(Feed::make("W", "https://" + std::string(2040, 'a'), std::nullopt)), "(made)");
}

TEST(Feed, Google) {
  auto f = Feed::google("Holidays", "en.x#holiday@group.v.test", std::nullopt);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (Feed{"google-holidays", "Holidays", "google://calendar/en.x#holiday@group.v.test", 60}));
  EXPECT_TRUE(f->is_google());
  EXPECT_EQ(Feed::google("H", "x", 4)->refresh_minutes, 5u);
  EXPECT_EQ(Feed::google("H", "x", 10081)->refresh_minutes, 10080u);
  constexpr std::string_view kId = "invalid calendar file: a Google calendar id has no spaces and is at most 512 bytes";
  for (std::string id : {std::string(), std::string("a b"), std::string(513, 'a'), std::string(" a")})
    EXPECT_EQ(failure(Feed::google("H", id, std::nullopt)), kId) << id;
}

TEST(Feed, Slug) {
  const struct {
    std::string_view name, slug;
  } cases[] = {
      {"Team Calendar (EU)", "team-calendar-eu"}, {"!!!", "feed"},        {"a--b", "a-b"},
      {"Caf\xC3\xA9 Bar", "caf-bar"},             {"\xC3\x89t\xC3\xA9", "t"}, {"", "feed"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklm nop", "abcdefghijklmnopqrstuvwxyzabcdefghijklm-"},
  };
  for (const auto& c : cases) EXPECT_EQ(slug(c.name), c.slug) << c.name;
}

TEST(Sync, Due) {
  const std::vector<Feed> feeds = {{"new", "N", "https://n", 60},    {"failed", "F", "https://f", 60},
                                   {"fresh", "R", "https://r", 60},  {"fetched", "D", "https://d", 60},
                                   {"garbled", "G", "https://g", 60}, {"future", "U", "https://u", 60}};
  const std::int64_t now = *minutes_of(std::string("2024-05-01T10:00"));
  std::map<std::string, FeedStatus, std::less<>> st;
  st["failed"] = FeedStatus{"2024-05-01T09:40", std::nullopt, std::nullopt, "timeout", 0, 0};
  st["fresh"] = FeedStatus{"2024-05-01T09:40", "2024-05-01T09:40", std::nullopt, std::nullopt, 0, 0};
  st["fetched"] = FeedStatus{std::nullopt, "2024-05-01T08:30", std::nullopt, std::nullopt, 0, 0};
  st["garbled"] = FeedStatus{"yesterday", "09:00", std::nullopt, std::nullopt, 0, 0};
  st["future"] = FeedStatus{"2030-01-01T00:00", std::nullopt, std::nullopt, std::nullopt, 0, 0};
  auto ids = [](const std::vector<const Feed*>& d) {
    std::vector<std::string> out;
    for (const auto* f : d) out.push_back(f->id);
    return out;
  };
  EXPECT_EQ(ids(due(feeds, st, now, false)), (std::vector<std::string>{"new", "failed", "fetched", "garbled"}));
  EXPECT_EQ(ids(due(feeds, st, now, true)).size(), feeds.size());
  // The elapsed minutes saturate instead of overflowing.
  EXPECT_EQ(ids(due(feeds, st, INT64_MIN, false)), (std::vector<std::string>{"new", "garbled"}));
  EXPECT_EQ(ids(due(feeds, st, INT64_MAX, false)).size(), feeds.size());
  EXPECT_EQ(minutes_of(std::string("1970-01-02")), 1440);
  EXPECT_EQ(minutes_of(std::nullopt), std::nullopt);
}

class OneAnswer : public Fetch {
 public:
  explicit OneAnswer(FetchOutcome o) : outcome_(std::move(o)) {}
  FetchOutcome fetch(std::string_view address, const std::optional<std::string>& etag) override {
    ++calls;
    asked_address = std::string(address);
    asked_etag = etag;
    return outcome_;
  }
  int calls = 0;
  std::string asked_address;
  std::optional<std::string> asked_etag;

 private:
  FetchOutcome outcome_;
};

constexpr std::string_view kIcs = "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:1\nDTSTART:20240501\nEND:VEVENT\nBEGIN:VEVENT\nEND:VEVENT\nEND:VCALENDAR\n";

TEST(Sync, RefreshMovesTheStatus) {
  const Feed feed{"work", "Work", "https://cal.test/private/abcdef123456/basic.ics?token=s3cr3tvalue", 60};
  const auto now = T("2024-05-01T10:00");
  OneAnswer good(Fetched{std::string(kIcs), "\"v1\""});
  CachedFeed c1 = refresh(feed, std::nullopt, good, now);
  EXPECT_EQ(good.calls, 1);
  EXPECT_EQ(good.asked_etag, std::nullopt);
  EXPECT_EQ(c1.events.size(), 1u);
  EXPECT_EQ(c1.status, (FeedStatus{"2024-05-01T10:00", "2024-05-01T10:00", "\"v1\"", std::nullopt, 1, 1}));

  OneAnswer failed(FetchFailed{"GET " + feed.url + " failed"});
  CachedFeed c2 = refresh(feed, c1, failed, T("2024-05-01T11:00"));
  EXPECT_EQ(failed.asked_etag, "\"v1\"");
  EXPECT_EQ(c2.events, c1.events);
  EXPECT_EQ(c2.status, (FeedStatus{"2024-05-01T11:00", "2024-05-01T10:00", "\"v1\"", "GET <feed> failed", 1, 1}));

  OneAnswer same{NotModified{}};
  CachedFeed c3 = refresh(feed, c2, same, T("2024-05-01T12:00"));
  EXPECT_EQ(c3.status, (FeedStatus{"2024-05-01T12:00", "2024-05-01T12:00", "\"v1\"", std::nullopt, 1, 1}));
  EXPECT_EQ(c3.events, c1.events);

  OneAnswer huge(Fetched{std::string(ics::kMaxTextBytes + 1, ' '), "\"v2\""});
  CachedFeed c4 = refresh(feed, c3, huge, T("2024-05-01T13:00"));
  EXPECT_EQ(c4.events, c1.events);
  EXPECT_EQ(c4.status.error, "invalid calendar file: 4194305 bytes, the most allowed is 4194304");
  EXPECT_EQ(c4.status.etag, "\"v1\"");
  EXPECT_EQ(c4.status.fetched_at, "2024-05-01T12:00");

  OneAnswer untagged(Fetched{"BEGIN:VCALENDAR\nEND:VCALENDAR\n", std::nullopt});
  CachedFeed c5 = refresh(feed, c4, untagged, T("2024-05-01T14:00"));
  EXPECT_EQ(c5.status, (FeedStatus{"2024-05-01T14:00", "2024-05-01T14:00", std::nullopt, std::nullopt, 0, 0}));
  EXPECT_TRUE(c5.events.empty());

  // A Google feed reads its answer as JSON.
  const Feed g{"google-h", "H", "google://calendar/h@x", 60};
  OneAnswer json(Fetched{R"({"items":[{"start":{"date":"2024-05-01"}},{}]})", std::nullopt});
  CachedFeed c6 = refresh(g, std::nullopt, json, now);
  EXPECT_EQ(c6.status.events, 1u);
  EXPECT_EQ(c6.status.skipped, 1u);
  OneAnswer ics(Fetched{std::string(kIcs), std::nullopt});
  EXPECT_EQ(refresh(g, std::nullopt, ics, now).status.error, "invalid calendar file: the answer is not JSON");
}

TEST(Sync, Redact) {
  const std::string a = "https://user:pa55word@cal.test/private/abcdef123456/basic.ics?token=s3cr3tvalue&x=1;k=ab";
  const struct {
    std::string message, redacted;
  } cases[] = {
      {"failed: " + a, "failed: <feed>"},
      {"at user:pa55word@cal.test/private/abcdef123456/basic.ics!", "at <feed>!"},
      {"host cal.test refused", "host cal.test refused"},
      {"token=s3cr3tvalue was wrong", "<redacted> was wrong"},
      {"saw s3cr3tvalue", "saw <redacted>"},
      {"x=1 and ab stay", "x=1 and ab stay"},
      {"k=ab is long enough", "<redacted> is long enough"},
      {"login user:pa55word or pa55word", "login <redacted> or <redacted>"},
      {"path /private/abcdef123456/basic.ics", "path <redacted>"},
      {std::string(500, 'e'), std::string(200, 'e')},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.message, a), c.redacted) << c.message;
  // A short path, query value and credential stay.
  EXPECT_EQ(redact("/a/b x=a u@", "https://u@h/a/b?x=a"), "/a/b x=a u@");
  EXPECT_EQ(redact("no address here", "google://calendar/x"), "no address here");
}

TEST(Sync, LogLine) {
  const Feed f{"work", "Work", "https://x", 60};
  EXPECT_EQ(log_line(f, FeedStatus{std::nullopt, std::nullopt, std::nullopt, std::nullopt, 12, 0}, T("2024-05-01T10:00")),
            R"({"at":"2024-05-01T10:00","error":null,"events":12,"feed":"Work","ok":true,"skipped":0})");
  EXPECT_EQ(log_line(f, FeedStatus{std::nullopt, std::nullopt, std::nullopt, "a \"b\"", 0, 3}, T("2024-05-01")),
            R"({"at":"2024-05-01","error":"a \"b\"","events":0,"feed":"Work","ok":false,"skipped":3})");
}

}  // namespace
}  // namespace calendar::feed::sync

namespace calendar::feed::store {
namespace {

TEST(StateFiles, FeedList) {
  const std::vector<sync::Feed> feeds = {{"work", "Work", "https://x", 60}, {"h", "H\"\xC3\xA9", "google://calendar/h", 0}};
  const std::string text = encode_feeds(feeds);
  EXPECT_EQ(text, R"([{"id":"work","name":"Work","url":"https://x","refresh_minutes":60},)"
                  "{\"id\":\"h\",\"name\":\"H\\\"\xC3\xA9\",\"url\":\"google://calendar/h\",\"refresh_minutes\":0}]");
  EXPECT_EQ(decode_feeds(text), feeds);
  EXPECT_EQ(decode_feeds(" [ [\"a\",\"A\",\"https://a\",4294967295] , {\"id\":\"b\",\"name\":\"B\",\"url\":\"u\",\"refresh_minutes\":1,\"color\":\"red\"} ]\n"),
            (std::vector<sync::Feed>{{"a", "A", "https://a", 4294967295u}, {"b", "B", "u", 1}}));
  for (std::string_view bad : {
           R"([{"id":"a","name":"A","url":"u","refresh_minutes":1},{"id":"b","name":"B","refresh_minutes":1}])",
           R"([{"id":"a","name":"A","url":"u","refresh_minutes":-5}])",
           R"([{"id":"a","name":"A","url":"u","refresh_minutes":4294967296}])",
           R"([{"id":"a","id":"b","name":"A","url":"u","refresh_minutes":1}])",
           R"([{"id":"a","name":"A","url":"u","refresh_minutes":1.0}])",
           R"([] x)", R"({})", R"()",
       })
    EXPECT_FALSE(decode_feeds(bad)) << bad;
  // Exactly at the cap the file is read.
  std::string padded = "[]";
  padded.append(kMaxStateBytes - padded.size(), ' ');
  EXPECT_TRUE(decode_feeds(padded));
  padded.push_back(' ');
  EXPECT_FALSE(decode_feeds(padded));
}

TEST(StateFiles, Cache) {
  EXPECT_EQ(encode_cache({}), R"({"events":[],"status":{"attempted_at":null,"fetched_at":null,"etag":null,"error":null,"events":0,"skipped":0}})");
  using calendar::testing::T;
  sync::CachedFeed c;
  model::Event a;
  a.title = "A";
  a.start = T("2024-05-01");
  c.events.push_back(ics::IcsEvent{std::nullopt, a, std::nullopt});
  model::Event b;
  b.title = "B";
  b.start = T("2024-05-01T09:00");
  b.end = T("2024-05-01T10:00");
  b.tz = "UTC";
  b.repeat = "FREQ=DAILY";
  b.exceptions = {T("2024-05-02T09:00")};
  b.reminders = {{15}};
  b.tags = {"x"};
  b.priority = model::Priority::High;
  b.status = model::Status::Confirmed;
  b.link = "l";
  c.events.push_back(ics::IcsEvent{"u1", b, "FREQ=MONTHLY;BYDAY=1MO"});
  c.status = sync::FeedStatus{"2024-05-01T10:00", "2024-05-01T10:00", "e", std::nullopt, 2, 1};
  const std::string text = encode_cache(c);
  EXPECT_EQ(text,
            R"({"events":[{"uid":null,"event":{"title":"A","start":"2024-05-01"},"unsupported_rule":null},)"
            R"({"uid":"u1","event":{"title":"B","start":"2024-05-01T09:00","end":"2024-05-01T10:00","tz":"UTC","repeat":"FREQ=DAILY",)"
            R"("exceptions":["2024-05-02T09:00"],"reminders":[{"minutes_before":15}],"tags":["x"],"priority":"high",)"
            R"("status":"confirmed","link":"l"},"unsupported_rule":"FREQ=MONTHLY;BYDAY=1MO"}],)"
            R"("status":{"attempted_at":"2024-05-01T10:00","fetched_at":"2024-05-01T10:00","etag":"e","error":null,"events":2,"skipped":1}})");
  EXPECT_EQ(decode_cache(text), c);
  EXPECT_EQ(decode_cache("{}"), sync::CachedFeed{});
  auto only_error = decode_cache(R"({"status":{"error":"timeout"}})");
  ASSERT_TRUE(only_error);
  EXPECT_EQ(only_error->status, (sync::FeedStatus{std::nullopt, std::nullopt, std::nullopt, "timeout", 0, 0}));
  EXPECT_FALSE(decode_cache(R"({"events":[{"event":{"start":"2024-05-01"}}]})"));
  EXPECT_FALSE(decode_cache(R"({"events":[{"uid":"x"}]})"));
  EXPECT_FALSE(decode_cache(R"({"status":{"events":-1}})"));
}

TEST(StateFiles, GoogleCalendars) {
  const std::vector<GoogleCalendar> list = {{"a@x", "A", true}, {"b", "B", false}};
  EXPECT_EQ(encode_google(list), R"({"calendars":[{"id":"a@x","name":"A","enabled":true},{"id":"b","name":"B","enabled":false}]})");
  EXPECT_EQ(decode_google(encode_google(list)), list);
  EXPECT_EQ(encode_google({}), R"({"calendars":[]})");
  EXPECT_EQ(decode_google("{}"), std::vector<GoogleCalendar>{});
  EXPECT_FALSE(decode_google(R"({"calendars":[{"id":"a","name":"A"}]})"));
  EXPECT_FALSE(decode_google(R"({"calendars":[{"id":"a","name":"A","enabled":1}]})"));
}

TEST(StateFiles, SyncLog) {
  EXPECT_EQ(append_log(std::nullopt, "n"), "n\n");
  EXPECT_EQ(append_log(std::string_view("a\r\n\nb"), "n"), "a\n\nb\nn\n");
  EXPECT_EQ(append_log(std::string_view("\xFF\n"), "n"), "\xEF\xBF\xBD\nn\n");
  std::string full;
  for (int i = 0; i < 200; ++i) full += "l" + std::to_string(i) + "\n";
  const std::string next = append_log(full, "n");
  EXPECT_TRUE(next.starts_with("l1\n"));
  EXPECT_TRUE(next.ends_with("l199\nn\n"));
  EXPECT_EQ(append_log(std::string(kMaxStateBytes + 1, 'x'), "n"), "n\n");
}

}  // namespace
}  // namespace calendar::feed::store
