// Any bytes through every reader of the calendar core: event times, repeat
// rules (then a bounded expansion and a cut), event notes (then writing the
// event back), events in JSON text and quick-add phrases. Readers either
// succeed or return an error; what they accept must write and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calendar/file.hpp"
#include "calendar/model.hpp"
#include "calendar/quickadd.hpp"
#include "calendar/recur.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view src(reinterpret_cast<const char*>(data), size);
  using calendar::time::EventTime;

  if (auto t = EventTime::parse(src)) {
    if (t->text() != src) std::abort();
  }

  const auto today = *templates::date::Date::make(2024, 5, 10);
  if (auto rule = calendar::recur::Rule::parse(src)) {
    auto again = calendar::recur::Rule::parse(rule->text());
    if (!again || *again != *rule) std::abort();
    const auto start = EventTime::at(today, 9, 30);
    auto list = rule->occurrences(start, {}, today, *today.add_days(400));
    if (list)
      for (std::size_t i = 1; i < list->size(); ++i)
        if (!((*list)[i - 1] < (*list)[i])) std::abort();
    (void)rule->split(start, *today.add_days(30));
  } else {
    (void)rule.error().message();
  }

  if (auto event = calendar::file::parse_event(src)) {
    // A note that reads writes back (unless its texts break the writer's own limits).
    if (auto text = calendar::file::write_event(src, *event)) {
      auto back = calendar::file::parse_event(*text);
      if (!back || *back != *event) std::abort();
    }
  }

  if (auto event = calendar::model::from_json_text(src)) {
    auto back = calendar::model::from_json(calendar::model::to_json(*event));
    if (!back || *back != *event) std::abort();
  }

  if (auto event = calendar::quickadd::parse_quick(src, today)) {
    if (event->repeat && !calendar::recur::Rule::parse(*event->repeat)) std::abort();
  } else if (event.error().kind() != calendar::error::Error::Kind::Unreadable) {
    std::abort();
  }
  return 0;
}
