// Any bytes through the feed readers: iCalendar text, Google Calendar event
// lists and the three state files. Each either fails or gives values that
// keep the import's bounds; a state file that reads writes back to a text
// that reads to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calendar/feed/google.hpp"
#include "calendar/feed/ics.hpp"
#include "calendar/feed/store.hpp"

namespace {

void check_event(const calendar::feed::ics::IcsEvent& e) {
  if (e.event.end && *e.event.end < e.event.start) std::abort();
  if (e.event.repeat && e.unsupported_rule) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view src(reinterpret_cast<const char*>(data), size);
  namespace feed = calendar::feed;

  if (auto im = feed::ics::parse_ics(src)) {
    if (im->events.size() > feed::ics::kMaxEvents || im->skipped.size() > feed::ics::kMaxSkipped) std::abort();
    for (const auto& e : im->events) check_event(e);
  }
  if (auto g = feed::google::parse_events(src)) {
    if (g->events.size() + g->left_out > feed::google::kMaxItems) std::abort();
    for (const auto& e : g->events) check_event(e);
  }

  if (auto feeds = feed::store::decode_feeds(src)) {
    if (feed::store::decode_feeds(feed::store::encode_feeds(*feeds)) != *feeds) std::abort();
  }
  if (auto cache = feed::store::decode_cache(src)) {
    if (feed::store::decode_cache(feed::store::encode_cache(*cache)) != *cache) std::abort();
  }
  if (auto google = feed::store::decode_google(src)) {
    if (feed::store::decode_google(feed::store::encode_google(*google)) != *google) std::abort();
  }
  const std::string log = feed::store::append_log(src, "{}");
  if (log.empty() || log.back() != '\n') std::abort();
  return 0;
}
