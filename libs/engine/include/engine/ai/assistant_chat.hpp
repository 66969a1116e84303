// Chat transcripts of the assistant, as the vault keeps them: one JSON Lines
// file per part under `.vellumtide/chat`, a new part begun once a part would
// pass 8 MiB. These are the line model and the pure readers of part names
// and part contents; the session operations that list, read, append and
// delete parts are declared on `Session`.
//
// Promises: a stored line is one compact JSON object with its keys in
// alphabetical order and a line feed, never more than `kMaxPartBytes` with
// that line feed; readers never fail on anything but the faults their
// messages name; an id outside the session-id rule never names a file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "json/json.hpp"

namespace engine::ai::assistant_chat {

inline constexpr std::string_view kChatFolder = ".vellumtide/chat";
inline constexpr std::uint64_t kMaxPartBytes = 8388608;
inline constexpr std::size_t kMaxSessionId = 64;
inline constexpr std::size_t kPreviewChars = 80;

// 1 to 64 characters, each a-z, 0-9 or `-`.
bool is_valid_session_id(std::string_view id);

enum class ChatRole { User, Agent, Tool, System, Thought };
inline constexpr std::array<std::string_view, 5> kRoleNames = {"user", "agent", "tool", "system", "thought"};

std::string_view role_name(ChatRole role);
// The exact lower-case word; else the `chat` error "unknown chat role `{}`".
std::expected<ChatRole, error::Error> parse_role(std::string_view word);

struct ToolCard {
  std::string title;
  std::string status;
  std::optional<std::string> path;
  bool operator==(const ToolCard&) const = default;
};

struct ChatLine {
  ChatRole role = ChatRole::User;
  std::string text;
  std::uint64_t ts = 0;
  std::optional<ToolCard> tool;

  // `role`, `text`, `tool` (only with a card: `path` or null, `status`,
  // `title`), `ts`.
  json::Value to_value() const;
  static std::expected<ChatLine, error::Error> from_value(const json::Value& value);
  bool operator==(const ChatLine&) const = default;
};

struct ChatListEntry {
  std::string id;
  std::string preview;  // at most 80 characters
  std::uint64_t updated = 0;
};

// Every line of one part file (blank lines skipped, CRLF accepted), or the
// first fault as a `chat` error.
std::expected<std::vector<ChatLine>, error::Error> parse_lines(std::string_view bytes);

// The session a file of the chat folder belongs to and its part number, or
// none. `stems` are the names of the folder's `.jsonl` files without the
// ending.
using Stems = std::set<std::string, std::less<>>;
struct PartName {
  std::string session;
  std::uint64_t part = 1;
  bool operator==(const PartName&) const = default;
};
std::optional<PartName> parse_part_name(std::string_view file_name, const Stems& stems);
Stems stems_of(const std::vector<std::string>& file_names);

// The vault-relative path of a part.
std::string part_path(std::string_view id, std::uint64_t part);

// The real-time clock in whole seconds since the epoch; 0 before it.
std::uint64_t unix_seconds();

// `count` and `sessions` (each `id`, `preview`, `updated`).
json::Value chat_list_json(const std::vector<ChatListEntry>& rows);

}  // namespace engine::ai::assistant_chat
