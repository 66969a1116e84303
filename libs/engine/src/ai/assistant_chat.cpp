/*
 * Converts chat transcript lines to and from JSON, and maps session ids and part numbers to file
 * names. parse_lines checks the bytes as UTF-8, then sends each non-blank line through the JSON
 * reader and ChatLine::from_value, and one bad line fails the whole transcript. part_path builds
 * the path of a part; parse_part_name reads a file name back, using the set that stems_of has to
 * build first. No file is opened here and no state is kept.
 */
#include "engine/ai/assistant_chat.hpp"

#include <chrono>
#include <charconv>

#include <fmt/format.h>

#include "text/utf8.hpp"

namespace engine::ai::assistant_chat {

using error::Error;

namespace {

constexpr std::string_view kPartEnding = ".jsonl";
// A stored line is an object of scalars and one card: two levels.
constexpr std::size_t kMaxLineDepth = 8;

Error not_a_chat_object() { return Error::chat("the chat transcript holds a line that is not a chat object"); }

// Empty input is refused, so the stem `abc-` is never split into an id and a part number.
bool only_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A missing member and one of another type both read as an empty string.
std::string string_member(const json::Value& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// No slash, dot or capital passes, so an id placed in part_path stays a single file name under the
// chat folder. Dashes pass, so `abc-2` is an id too, which is the ambiguity parse_part_name has to
// settle.
bool is_valid_session_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxSessionId) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// The enum value is the index into kRoleNames, here and in parse_role, so the enum and the table
// must keep the same order.
std::string_view role_name(ChatRole role) { return kRoleNames[static_cast<std::size_t>(role)]; }

std::expected<ChatRole, Error> parse_role(std::string_view word) {
  for (std::size_t i = 0; i < kRoleNames.size(); ++i) {
    if (kRoleNames[i] == word) return static_cast<ChatRole>(i);
  }
  return std::unexpected(Error::chat(fmt::format("unknown chat role `{}`", word)));
}

json::Value ChatLine::to_value() const {
  json::Value v = json::Value::object();
  v["role"] = std::string(role_name(role));
  v["text"] = text;
  // The key is left out when there is no card, because from_value makes a card for any `tool`
  // member it finds, even a null one.
  if (tool) {
    v["tool"] = json::Value{{"path", tool->path ? json::Value(*tool->path) : json::Value(nullptr)},
                            {"status", tool->status},
                            {"title", tool->title}};
  }
  v["ts"] = ts;
  return v;
}

// Only a known role is required. Missing or mistyped text and card members become empty, and a
// negative or fractional `ts` leaves the field at its default.
std::expected<ChatLine, Error> ChatLine::from_value(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(not_a_chat_object());
  auto role = value.find("role");
  if (role == value.end() || !role->is_string()) return std::unexpected(not_a_chat_object());
  ChatLine line;
  if (auto tool = value.find("tool"); tool != value.end()) {
    ToolCard card;
    if (tool->is_object()) {
      card.title = string_member(*tool, "title");
      card.status = string_member(*tool, "status");
      if (auto p = tool->find("path"); p != tool->end() && p->is_string()) card.path = p->get<std::string>();
    }
    line.tool = std::move(card);
  }
  if (auto ts = value.find("ts"); ts != value.end()) {
    if (ts->is_number_unsigned()) line.ts = ts->get<std::uint64_t>();
    else if (ts->is_number_integer() && ts->get<std::int64_t>() >= 0) line.ts = static_cast<std::uint64_t>(ts->get<std::int64_t>());
  }
  auto parsed = parse_role(role->get_ref<const std::string&>());
  if (!parsed) return std::unexpected(parsed.error());
  line.role = *parsed;
  line.text = string_member(value, "text");
  return line;
}

std::expected<std::vector<ChatLine>, Error> parse_lines(std::string_view bytes) {
  if (auto valid = text::validate_utf8(bytes); !valid) {
    return std::unexpected(Error::chat(fmt::format("the chat transcript is not UTF-8: {}", valid.error().message())));
  }
  std::vector<ChatLine> out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t nl = bytes.find('\n', pos);
    std::string_view line = bytes.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // A last line without a newline is still parsed; the position then moves to the end and stops
    // the loop.
    pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
    if (line.find_first_not_of(" \t\r\f\v") == std::string_view::npos) continue;
    // The strict reader takes spaces, tabs and line breaks around the value
    // and nothing else.
    auto value = json::parse(line, kMaxLineDepth);
    if (!value) return std::unexpected(not_a_chat_object());
    auto parsed = ChatLine::from_value(*value);
    if (!parsed) return std::unexpected(parsed.error());
    out.push_back(std::move(*parsed));
  }
  return out;
}

// `abc-2.jsonl` may be part 2 of `abc` or the first part of a session called `abc-2`. It is read
// as part 2 when `abc` is among the stems, and as its own session otherwise.
std::optional<PartName> parse_part_name(std::string_view file_name, const Stems& stems) {
  if (!file_name.ends_with(kPartEnding)) return std::nullopt;
  const std::string_view t = file_name.substr(0, file_name.size() - kPartEnding.size());
  auto whole = [&]() -> std::optional<PartName> {
    if (is_valid_session_id(t)) return PartName{std::string(t), 1};
    return std::nullopt;
  };
  const std::size_t dash = t.rfind('-');
  if (dash == std::string_view::npos) return whole();
  const std::string_view p = t.substr(0, dash);
  const std::string_view d = t.substr(dash + 1);
  if (!is_valid_session_id(p) || !only_digits(d)) return whole();
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), n);
  if (ec != std::errc() || end != d.data() + d.size()) return std::nullopt;  // more than 64 bits
  // part_path writes no suffix for parts 0 and 1, so `abc-1` is taken as a whole id.
  if (n <= 1) return whole();
  if (stems.contains(p)) return PartName{std::string(p), n};
  if (is_valid_session_id(t)) return PartName{std::string(t), 1};
  // Reached only when the full stem is too long for an id, for example a 64 character id followed
  // by `-2`, so the part reading is the one left.
  return PartName{std::string(p), n};
}

Stems stems_of(const std::vector<std::string>& file_names) {
  Stems out;
  for (const auto& name : file_names) {
    if (name.ends_with(kPartEnding)) out.insert(name.substr(0, name.size() - kPartEnding.size()));
  }
  return out;
}

// Part 1 carries no number: `abc` gives `abc.jsonl` for part 1 and `abc-3.jsonl` for part 3.
std::string part_path(std::string_view id, std::uint64_t part) {
  if (part <= 1) return fmt::format("{}/{}{}", kChatFolder, id, kPartEnding);
  return fmt::format("{}/{}-{}{}", kChatFolder, id, part, kPartEnding);
}

std::uint64_t unix_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

json::Value chat_list_json(const std::vector<ChatListEntry>& rows) {
  json::Value sessions = json::Value::array();
  for (const auto& r : rows) {
    sessions.push_back(json::Value{{"id", r.id}, {"preview", r.preview}, {"updated", r.updated}});
  }
  return json::Value{{"count", rows.size()}, {"sessions", std::move(sessions)}};
}

}  // namespace engine::ai::assistant_chat
