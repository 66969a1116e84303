/*
 * Converts the dismissed keys of notes to and from JSON text. Reading is all or nothing as to
 * form: a wrong type anywhere under "dismissed" discards the whole result, while other top-level
 * members are ignored.
 */
#include "lint/state.hpp"

#include "json/document.hpp"
#include "json/json.hpp"
#include "text/utf8.hpp"

namespace lint::state {

namespace {

// An object of objects of arrays of strings.
constexpr std::size_t kDepth = 3;

// The callbacks share ok, which carries a failure found in an inner one out to the final test. A
// second "dismissed" member is a failure too.
std::optional<Dismissed> parse(std::string_view bytes) {
  auto doc = json::Document::parse(bytes, kDepth);
  if (!doc) return std::nullopt;
  auto root = doc->root();
  if (root.kind() != json::Kind::Object) return std::nullopt;
  Dismissed out;
  bool seen = false;
  bool ok = true;
  root.members([&](const json::Member& m) {
    if (m.key != "dismissed") return true;
    if (seen || m.value.kind() != json::Kind::Object) return ok = false;
    seen = true;
    m.value.members([&](const json::Member& note) {
      if (note.value.kind() != json::Kind::Array) return ok = false;
      std::vector<std::string> keys;
      note.value.elements([&](const json::View& v) {
        if (v.kind() != json::Kind::String) return ok = false;
        keys.emplace_back(v.string());
        return true;
      });
      if (!ok) return false;
      // The last entry for a note wins, even an empty one: {"a": ["x"], "a": []} leaves nothing
      // for a.
      if (keys.empty()) {
        out.erase(std::string(note.key));
      } else {
        out[std::string(note.key)] = std::move(keys);
      }
      return true;
    });
    return ok;
  });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::expected<std::string, WriteError> write(const Dismissed& dismissed) {
  json::Value notes = json::Value::object();
  for (const auto& [path, keys] : dismissed) notes[path] = keys;
  json::Value root = json::Value::object();
  root["dismissed"] = std::move(notes);
  auto text = json::write_pretty(root);
  if (!text) return std::unexpected(WriteError{std::move(text.error().message)});
  return std::move(*text);
}

// Oversized, non-UTF-8 and malformed input all give an empty result, which the caller cannot tell
// from having no dismissals. Notes above kMaxNotes are dropped from the end of the map's order.
Dismissed read(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes || !text::is_utf8(bytes)) return {};
  auto parsed = parse(bytes);
  if (!parsed) return {};
  while (parsed->size() > kMaxNotes) parsed->erase(std::prev(parsed->end()));
  return std::move(*parsed);
}

}  // namespace lint::state
