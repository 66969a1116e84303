/*
 * Builds calendar items and turns them into JSON in two ways: to_json makes a value tree, while
 * append_json writes the same members straight into a string. An Item keeps its text behind a
 * shared pointer to const, so copies share one text block. Both writers list the keys in byte
 * order, and a new member needs its place in both.
 */
#include "calendar/item.hpp"

#include <string>

#include "json/prewritten.hpp"

namespace calendar::item {

std::string_view word(Kind k) { return k == Kind::Event ? "event" : "task"; }

// Fills only what its arguments give; the other fields keep their defaults. has_reminder is worked
// out once here, from text that is const from then on.
Item make_item(ItemText text, Kind kind, EventTime start) {
  Item it;
  it.text = std::make_shared<const ItemText>(std::move(text));
  it.kind = kind;
  it.start = start;
  it.has_reminder = !it.text->reminders.empty();
  return it;
}

json::Value to_json(const Item& it) {
  // Members are added in key order, each at the end of the object: no
  // search for its place (agendas write tens of thousands of items).
  json::Value o = json::Value::object();
  auto& m = o.get_ref<json::Value::object_t&>();
  auto put = [&m](const char* key, json::Value v) { m.emplace_hint(m.end(), key, std::move(v)); };
  if (it.calendar()) put("calendar", *it.calendar());
  if (it.created) put("created", it.created->text());
  put("done", it.done);
  if (it.end) put("end", it.end->text());
  put("has_reminder", it.has_reminder);
  put("id", it.id());
  put("kind", std::string(word(it.kind)));
  if (it.note()) put("note", *it.note());
  if (it.priority) put("priority", std::string(model::word(*it.priority)));
  if (!it.reminders().empty()) put("reminders", it.reminders());
  put("repeats", it.repeats);
  if (it.source()) put("source", *it.source());
  put("start", it.start.text());
  if (it.status) put("status", std::string(model::word(*it.status)));
  if (!it.tags().empty()) put("tags", it.tags());
  put("title", it.title());
  if (it.tz()) put("tz", *it.tz());
  return o;
}

// Appends to out, which may already hold text. On false, the appended part is an incomplete
// object, so the caller must not use it.
bool append_json(const Item& it, std::string& out) {
  // The members of `to_json`, in the same (byte) order of their keys.
  bool ok = true;
  // Doubles as opening brace and separator: the first key writes the brace, later ones a comma.
  // The done member is written unconditionally, so the brace can't be missing.
  char sep = '{';
  auto key = [&](std::string_view k) {
    out.push_back(sep);
    sep = ',';
    out.push_back('"');
    out.append(k);
    out += "\":";
  };
  auto text = [&](std::string_view k, std::string_view v) {
    key(k);
    // Once a string has failed, the short circuit skips later strings, while keys and punctuation
    // still go out.
    ok = ok && json::append_string(out, v).has_value();
  };
  auto flag = [&](std::string_view k, bool v) {
    key(k);
    out += v ? "true" : "false";
  };
  auto when = [&](std::string_view k, const EventTime& t) {
    key(k);
    out.push_back('"');
    t.append_text(out);
    out.push_back('"');
  };
  if (it.calendar()) text("calendar", *it.calendar());
  if (it.created) when("created", *it.created);
  flag("done", it.done);
  if (it.end) when("end", *it.end);
  flag("has_reminder", it.has_reminder);
  text("id", it.id());
  text("kind", word(it.kind));
  if (it.note()) text("note", *it.note());
  if (it.priority) text("priority", model::word(*it.priority));
  if (!it.reminders().empty()) {
    key("reminders");
    char s = '[';
    for (const auto m : it.reminders()) {
      out.push_back(s);
      s = ',';
      out += std::to_string(m);
    }
    out.push_back(']');
  }
  flag("repeats", it.repeats);
  if (it.source()) text("source", *it.source());
  when("start", it.start);
  if (it.status) text("status", model::word(*it.status));
  if (!it.tags().empty()) {
    key("tags");
    char s = '[';
    for (const auto& t : it.tags()) {
      out.push_back(s);
      s = ',';
      ok = ok && json::append_string(out, t).has_value();
    }
    out.push_back(']');
  }
  text("title", it.title());
  if (it.tz()) text("tz", *it.tz());
  out.push_back('}');
  return ok;
}

json::Value to_json(const std::vector<Item>& items) {
  json::Value a = json::Value::array();
  // Reserves the full size up front, so the array doesn't reallocate and move its elements as it
  // grows.
  a.get_ref<json::Value::array_t&>().reserve(items.size());
  for (const auto& it : items) a.push_back(to_json(it));
  return a;
}

}  // namespace calendar::item
