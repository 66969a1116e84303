// Small builders shared by the calendar suites.
#pragma once

#include <string_view>

#include <gtest/gtest.h>

#include "calendar/item.hpp"
#include "calendar/time.hpp"

namespace calendar::testing {

inline time::EventTime T(std::string_view s) {
  auto t = time::EventTime::parse(s);
  EXPECT_TRUE(t.has_value()) << s;
  return t ? *t : time::EventTime{};
}

inline templates::date::Date D(std::string_view s) { return T(s).date(); }

// An event item with the given start and optional end.
inline item::Item event(std::string_view id, std::string_view start, std::string_view end = {}) {
  item::ItemText text;
  text.id = std::string(id);
  text.title = std::string(id);
  auto it = item::make_item(std::move(text), item::Kind::Event, T(start));
  if (!end.empty()) it.end = T(end);
  return it;
}

}  // namespace calendar::testing
