// Imports each iCalendar file named on the command line and prints one JSON
// line per file, for the oracle comparison of the feed import:
//
//   calendar_ics_dump <file>...
//
// {"file": path, "ok": true, "events": [{uid, event, unsupported_rule}], "skipped": [...]}
// or {"file": path, "ok": false, "error": message}.
#include <fstream>
#include <iostream>
#include <sstream>

#include "calendar/feed/ics.hpp"
#include "json/json.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    json::Value out = json::Value::object();
    out["file"] = argv[i];
    auto im = calendar::feed::ics::parse_ics(text.str());
    out["ok"] = im.has_value();
    if (!im) {
      out["error"] = im.error().message();
    } else {
      json::Value events = json::Value::array();
      for (const auto& e : im->events)
        events.push_back(json::Value{{"uid", e.uid ? json::Value(*e.uid) : json::Value(nullptr)},
                                     {"event", calendar::model::to_json(e.event)},
                                     {"unsupported_rule", e.unsupported_rule ? json::Value(*e.unsupported_rule) : json::Value(nullptr)}});
      out["events"] = std::move(events);
      out["skipped"] = im->skipped;
    }
    auto line = json::write_compact(out);
    std::cout << (line ? *line : std::string("{\"ok\":false,\"error\":\"not writable\"}")) << "\n";
  }
  return 0;
}
