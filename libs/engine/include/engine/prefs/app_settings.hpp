// The per-user settings document `config.toml` as one value: nine sections,
// their defaults, equality, and the two stored forms.
//
// TOML form (`to_toml`): one root entry per section in declaration order,
// every record an inline table with its keys in field order, maps with keys
// in byte order, lists as arrays; the unset `session.daily_template` is left
// out. It fails only for a `ui` value TOML cannot hold ("unsupported unit
// type" for a null, "out-of-range value for u64 type" for a whole number
// above 2^63-1, likewise for grammar sizes and times). JSON form (`to_json`):
// objects with keys in byte order, the unset daily template as null; it
// cannot fail.
//
// Readers take any `json::View` (a TOML item or a JSON value), start from the
// defaults, skip unknown keys, accept the positional array form of a record
// and fail on the first bad value with the shared messages of
// json/record.hpp; they check kinds only. Ranges and caps are `validate`,
// which repairs in place and returns one note per repair.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/ai/connections.hpp"
#include "engine/prefs/config.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "json/view.hpp"
#include "plugins/manifest.hpp"
#include "tomldoc/document.hpp"

namespace engine::prefs::app_settings {

struct BlocksSettings {
  bool grip = true;
  bool toolbar = true;
  bool slash_preview = true;
  bool operator==(const BlocksSettings&) const = default;
};

struct PreviewSettings {
  bool colors = true;
  bool named_colors = false;
  bool operator==(const PreviewSettings&) const = default;
};

json::ReadResult read(const json::View& v, BlocksSettings& out);
json::ReadResult read(const json::View& v, PreviewSettings& out);

}  // namespace engine::prefs::app_settings

namespace engine::prefs::editor_settings {

enum class ViewDefault { Visual, Source };
inline constexpr std::array<std::string_view, 2> kViewNames = {"visual", "source"};

struct EditorSettings {
  ViewDefault default_view = ViewDefault::Visual;
  std::uint8_t font_size = 16;
  bool readable_line_length = true;
  bool line_numbers = false;
  bool strict_line_breaks = false;
  bool vim = false;
  app_settings::BlocksSettings blocks;
  app_settings::PreviewSettings previews;
  bool operator==(const EditorSettings&) const = default;
};

json::ReadResult read(const json::View& v, ViewDefault& out);
json::ReadResult read(const json::View& v, EditorSettings& out);

}  // namespace engine::prefs::editor_settings

namespace engine::prefs::app_settings {

using editor_settings::EditorSettings;
using editor_settings::ViewDefault;
using plugins::manifest::Permission;

inline constexpr std::size_t kUiCapBytes = 262144;
inline constexpr std::size_t kRecentVaultsCap = 20;
inline constexpr std::size_t kShortcutMaxChars = 64;
inline constexpr std::size_t kGrammarsCap = 64;
inline constexpr std::int64_t kMinFontSize = 10, kMaxFontSize = 32;
inline constexpr std::int64_t kMaxAutoCommitMinutes = 240;
inline constexpr std::size_t kMaxConnections = 64;
inline constexpr std::size_t kActiveMaxBytes = 64;

struct GitSettings {
  std::int64_t auto_commit_minutes = 0;
  bool operator==(const GitSettings&) const = default;
};

struct AssistantSettings {
  std::vector<ai::connections::Connection> connections;
  std::string active;
  std::string agent;    // legacy single agent, migrated on load
  std::string command;  // legacy single agent, migrated on load
  bool review_writes = true;
  bool allow_write = false;
  bool allow_delete = false;
  std::map<std::string, bool> plugin_tools;

  // `active` and the connections; changes nothing; a `settings` error.
  std::expected<void, error::Error> validate_connections() const;
  bool operator==(const AssistantSettings&) const = default;
};

struct PluginSettings {
  std::set<std::string> enabled;
  std::map<std::string, std::vector<Permission>> approved;
  std::set<std::string> core_disabled;
  bool operator==(const PluginSettings&) const = default;
};

struct GrammarInfo {
  std::string id;
  std::string file;
  std::string name;
  std::uint64_t size = 0;
  std::string license;
  std::uint64_t installed_at = 0;
  bool operator==(const GrammarInfo&) const = default;
};

json::ReadResult read(const json::View& v, GitSettings& out);
json::ReadResult read(const json::View& v, AssistantSettings& out);
json::ReadResult read(const json::View& v, PluginSettings& out);
json::ReadResult read(const json::View& v, GrammarInfo& out);

// The section keys in declaration order (the TOML order).
inline constexpr std::array<std::string_view, 9> kSections = {
    "session", "ui", "recent_vaults", "assistant", "plugins", "git", "editor", "hotkeys", "grammars"};

struct AppSettings {
  config::SessionConfig session;
  json::Value ui = json::Value::object();
  std::vector<std::string> recent_vaults;
  AssistantSettings assistant;
  PluginSettings plugins;
  GitSettings git;
  EditorSettings editor;
  std::map<std::string, std::string> hotkeys;
  std::vector<GrammarInfo> grammars;

  static AppSettings make_default() { return AppSettings{}; }

  std::expected<tomldoc::Document, std::string> to_toml() const;
  json::Value to_json() const;
  // The whole document from a TOML document's root or a JSON object; the
  // failure carries the keys that led to the bad value.
  static std::expected<AppSettings, json::ReadError> read(const json::View& v);
  static std::expected<AppSettings, json::ReadError> from_toml(const tomldoc::Document& doc);
  static std::expected<AppSettings, json::ReadError> from_json(const json::Value& v);

  // Repairs in place; the notes come in step order. Never fails.
  std::vector<std::string> validate();

  bool operator==(const AppSettings&) const = default;
};

// 1 to 32 characters, each a lower-case ASCII letter, a digit or `-`.
bool is_grammar_id(std::string_view id);

// The repair steps of `validate` for the two lists that have their own.
std::vector<std::string> repair_hotkeys(std::map<std::string, std::string>& hotkeys);
std::vector<std::string> repair_grammars(std::vector<GrammarInfo>& grammars);

// The TOML value of a JSON value inside `ui`.
std::expected<tomldoc::Item, std::string> ui_to_toml(const json::Value& v);

}  // namespace engine::prefs::app_settings
