// Expands every case of a recurrence table with the calendar core and
// prints the answers as JSON, for the oracle comparison.
//
//   calendar_expand <cases.json>
//
// Each answer holds the rule's canonical text, the occurrences (or the
// error), and for a case with a cut: the split's rules, the tail's start,
// the head's and the tail's occurrences and the series' own occurrences
// without exceptions over the same window.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "calendar/recur.hpp"
#include "json/json.hpp"

namespace {

using calendar::recur::Rule;
using calendar::time::EventTime;

json::Value texts(const std::vector<EventTime>& list) {
  json::Value a = json::Value::array();
  for (const auto& t : list) a.push_back(t.text());
  return a;
}

json::Value expand(const Rule& rule, const EventTime& start, const std::vector<EventTime>& exceptions,
                   templates::date::Date from, templates::date::Date to) {
  auto list = rule.occurrences(start, exceptions, from, to);
  if (!list) return json::Value{{"error", list.error().message()}};
  return texts(*list);
}

std::optional<EventTime> time_of(const json::Value& v) {
  auto t = EventTime::parse(v.get<std::string>());
  if (!t) return std::nullopt;
  return *t;
}

json::Value answer(const json::Value& c) {
  json::Value out = json::Value::object();
  out["name"] = c["name"];
  auto rule = Rule::parse(c["rule"].get<std::string>());
  if (!rule) {
    out["error"] = rule.error().message();
    return out;
  }
  auto start = time_of(c["start"]), from = time_of(c["from"]), to = time_of(c["to"]);
  if (!start || !from || !to) {
    out["error"] = "bad case";
    return out;
  }
  std::vector<EventTime> exceptions;
  for (const auto& x : c["exceptions"])
    if (auto t = time_of(x)) exceptions.push_back(*t);
  out["canonical"] = rule->text();
  out["occurrences"] = expand(*rule, *start, exceptions, from->date(), to->date());
  if (c.contains("cut")) {
    auto cut = time_of(c["cut"]);
    auto split = rule->split(*start, cut->date());
    if (!split) {
      out["split"] = json::Value{{"error", split.error().message()}};
    } else {
      out["split"] = json::Value{
          {"head", split->head.text()},
          {"tail", split->tail.text()},
          {"tail_start", split->tail_start.text()},
          {"head_occurrences", expand(split->head, *start, {}, from->date(), to->date())},
          {"tail_occurrences", expand(split->tail, split->tail_start, {}, from->date(), to->date())},
          {"series", expand(*rule, *start, {}, from->date(), to->date())},
      };
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: calendar_expand <cases.json>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  auto cases = json::parse(buf.str(), 8);
  if (!cases || !cases->is_array()) {
    std::fprintf(stderr, "calendar_expand: %s is not a JSON array of cases\n", argv[1]);
    return 2;
  }
  json::Value answers = json::Value::array();
  for (const auto& c : *cases) answers.push_back(answer(c));
  std::cout << *json::write_compact(answers) << "\n";
  return 0;
}
