#include "calendar/item.hpp"

namespace calendar::item {

std::string_view word(Kind k) { return k == Kind::Event ? "event" : "task"; }

Item make_item(ItemText text, Kind kind, EventTime start) {
  Item it;
  it.text = std::make_shared<const ItemText>(std::move(text));
  it.kind = kind;
  it.start = start;
  it.has_reminder = !it.text->reminders.empty();
  return it;
}

json::Value to_json(const Item& it) {
  json::Value o = json::Value::object();
  o["id"] = it.id();
  o["kind"] = std::string(word(it.kind));
  o["title"] = it.title();
  o["start"] = it.start.text();
  if (it.end) o["end"] = it.end->text();
  if (it.calendar()) o["calendar"] = *it.calendar();
  if (!it.tags().empty()) o["tags"] = it.tags();
  if (it.priority) o["priority"] = std::string(model::word(*it.priority));
  if (it.status) o["status"] = std::string(model::word(*it.status));
  o["has_reminder"] = it.has_reminder;
  if (!it.reminders().empty()) o["reminders"] = it.reminders();
  if (it.note()) o["note"] = *it.note();
  if (it.created) o["created"] = it.created->text();
  o["done"] = it.done;
  o["repeats"] = it.repeats;
  if (it.tz()) o["tz"] = *it.tz();
  if (it.source()) o["source"] = *it.source();
  return o;
}

json::Value to_json(const std::vector<Item>& items) {
  json::Value a = json::Value::array();
  a.get_ref<json::Value::array_t&>().reserve(items.size());
  for (const auto& it : items) a.push_back(to_json(it));
  return a;
}

}  // namespace calendar::item
