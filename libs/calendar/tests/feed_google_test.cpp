/*
 * Checks the import of a Google Calendar events answer: which faults reject the whole answer,
 * which drop a single item, and how the fields of an item map to an event. Most cases wrap a small
 * item in a full answer and look at the one event that results.
 */
#include "calendar/feed/google.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support.hpp"

namespace calendar::feed::google {
namespace {

using calendar::testing::T;

// Doubled braces are how fmt writes a literal brace; the single pair takes the items.
std::string answer(std::string_view items) { return fmt::format(R"({{"kind":"calendar#events","items":[{}]}})", items); }

std::string failure(std::string_view text) {
  auto r = parse_events(text);
  return r ? std::string("(imported)") : r.error().message();
}

// Uses EXPECT and a blank event as fallback, because ASSERT cannot be used in a function that
// returns a value.
ics::IcsEvent one(std::string_view item) {
  auto r = parse_events(answer(item));
  EXPECT_TRUE(r && r->events.size() == 1) << item;
  return r && r->events.size() == 1 ? r->events[0] : ics::IcsEvent{};
}

TEST(GoogleImport, WholeAnswerFailures) {
  // Brackets nested 129 deep are well-formed JSON, yet are refused with the same message as broken
  // text.
  std::string deep(129, '[');
  deep += std::string(129, ']');
  const struct {
    std::string text;
    std::string_view message;
  } cases[] = {
      {R"({"items":[]})", "(imported)"},
      {"{\"items\":[]} \r\n\t", "(imported)"},
      {"{}", "invalid calendar file: no events in the answer"},
      {R"({"items":{}})", "invalid calendar file: no events in the answer"},
      {R"([{"items":[]}])", "invalid calendar file: no events in the answer"},
      {R"({"items":[]}x)", "invalid calendar file: the answer is not JSON"},
      {"", "invalid calendar file: the answer is not JSON"},
      {R"({"items":[)" + deep + "]}", "invalid calendar file: the answer is not JSON"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;

  std::string items;
  // Empty objects have no start, so each is left out and counted. The limit therefore applies to
  // items in the answer, not to events imported: exactly kMaxItems passes and one more fails.
  for (std::size_t i = 0; i < kMaxItems; ++i) items += i ? ",{}" : "{}";
  auto ok = parse_events(answer(items));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->left_out, kMaxItems);
  EXPECT_EQ(failure(answer(items + ",{}")), "invalid calendar file: more than 10000 events");

  // The padding alone is as long as the limit, so the text around it pushes the answer over.
  std::string big = R"({"items":[],"pad":")" + std::string(kMaxAnswerBytes, 'a') + "\"}";
  EXPECT_EQ(failure(big), fmt::format("invalid calendar file: the answer is {} bytes, the most allowed is 16777216", big.size()));
}

TEST(GoogleImport, Times) {
  auto day = one(R"({"start":{"date":"2024-05-01"},"end":{"date":"2024-05-02"}})");
  EXPECT_EQ(day.event.start, T("2024-05-01"));
  // The end date of an all-day item is exclusive: ending on 2 May means 1 May alone, so no end is
  // stored, and ending on 4 May gives 3 May.
  EXPECT_FALSE(day.event.end);
  EXPECT_EQ(one(R"({"start":{"date":"2024-05-01"},"end":{"date":"2024-05-04"}})").event.end, T("2024-05-03"));
  auto berlin = one(R"({"start":{"dateTime":"2024-05-01T10:00:00+02:00","timeZone":"Europe/Berlin"},
                       "end":{"dateTime":"2024-05-01T09:00:00+02:00"}})");
  // The clock time is taken as written, without applying the offset.
  EXPECT_EQ(berlin.event.start, T("2024-05-01T10:00"));
  EXPECT_EQ(berlin.event.tz, "Europe/Berlin");
  // An end before the start is dropped and the event is kept.
  EXPECT_FALSE(berlin.event.end);
  EXPECT_FALSE(one(R"({"start":{"date":"2024-05-01"},"end":"x"})").event.end);

  // Five of these six items are left out: a null dateTime does not fall back to the date beside
  // it, then come a missing start, a day that does not exist, and two items that are not objects.
  auto r = parse_events(answer(R"({"start":{"dateTime":null,"date":"2024-05-01"}},{"summary":"x"},
                                  {"start":{"date":"2024-02-30"}},[],1,{"start":{"date":"2024-05-01"}})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->events.size(), 1u);
  EXPECT_EQ(r->left_out, 5u);
}

TEST(GoogleImport, Fields) {
  auto e = one(R"({"id":"abc","start":{"date":"2024-05-01"},"status":"cancelled","summary":" Lunch ",
                  "hangoutLink":"https://meet.test/x","htmlLink":"https://cal.test/e",
                  "reminders":{"useDefault":false,"overrides":[{"method":"popup","minutes":10},{"minutes":40321},
                  {"minutes":-5},{"minutes":2.5},"x",{"minutes":30},{"minutes":10}]}})");
  EXPECT_EQ(e.uid, "abc");
  EXPECT_EQ(e.event.title, " Lunch ");
  EXPECT_EQ(e.event.status, model::Status::Cancelled);
  EXPECT_EQ(e.event.link, "https://meet.test/x");
  // Order and repeats survive, while 40321, a negative, a fraction and a non-object are dropped
  // one by one without losing the rest.
  EXPECT_EQ(e.event.reminders, (std::vector<model::Reminder>{{10}, {30}, {10}}));

  // Status is case-sensitive, a blank title gets the placeholder, and a numeric id is ignored. A
  // null hangoutLink still hides htmlLink; the fallback works when the key is absent, as checked
  // below.
  auto bare = one(R"({"start":{"date":"2024-05-01"},"status":"CANCELLED","summary":"   ","hangoutLink":null,"htmlLink":"h","id":7})");
  EXPECT_EQ(bare.event.title, "(no title)");
  EXPECT_FALSE(bare.event.status);
  EXPECT_FALSE(bare.event.link);
  EXPECT_FALSE(bare.uid);
  EXPECT_EQ(one(R"({"start":{"date":"2024-05-01"},"htmlLink":"h"})").event.link, "h");

  std::string long_title;
  for (int i = 0; i < 600; ++i) long_title += "\xC3\xA9";
  auto cut = one(R"({"start":{"date":"2024-05-01"},"summary":")" + long_title + "\"}");
  // Each character takes two bytes, so 600 of them make 1200 bytes and the cut leaves 500 whole
  // characters.
  EXPECT_EQ(cut.event.title, long_title.substr(0, 1000));
}

TEST(GoogleImport, ReadsWhatJsonParseWouldKeep) {
  // Escapes in keys and strings, skipped values holding brackets and quotes,
  // and repeated keys, of which the last counts.
  auto r = parse_events(R"({"items":[{"start":{"date":"2024-01-01"}},{},{}],"x":{"a":["]","\"}",[{}]]},"items":[
      {"description":"say \"hi\" \\","su\u006dmary":"A\u00e9\"b","start":{"date":"2024-05-02"},
       "start":{"dateTime":"2024-05-01T10:00:00Z","x":[1,{"y":"}"}]},"reminders":{"overrides":[{"minutes":5}]},
       "reminders":{"overrides":[{"minutes":7,"minutes":8},{"minutes":1e1},{"minutes":-0}]},"id":"x","id":null}]})");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->events.size(), 1u);
  // The first items list held two objects without a start; zero shows that the later list replaced
  // it along with its counts.
  EXPECT_EQ(r->left_out, 0u);
  const auto& e = r->events[0];
  EXPECT_EQ(e.event.title, "A\xC3\xA9\"b");
  EXPECT_EQ(e.event.start, T("2024-05-01T10:00"));
  // From the last reminders object, the second minutes value, 8, wins. The forms 1e1 and -0 are
  // not taken as whole minutes.
  EXPECT_EQ(e.event.reminders, (std::vector<model::Reminder>{{8}}));
  // The last id is null, which clears the earlier "x" instead of leaving it in place.
  EXPECT_FALSE(e.uid);
}

}  // namespace
}  // namespace calendar::feed::google
