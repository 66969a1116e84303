/*
 * Runs each settings command as one path: load the stored document, change a copy, check it, save
 * it and hand it to the session. For a single dotted key, edit_through turns the loaded settings
 * into a JSON tree, address picks the write that the key's section permits, and the tree is parsed
 * back into settings, so wrong types and unknown names surface before anything is saved. The full
 * reset and the vim switch skip the tree and work on the typed settings directly.
 */
#include "prefs/settings_commands.hpp"

#include <fmt/format.h>

#include "json/writable.hpp"
#include "text/unicode.hpp"

namespace engine::prefs::settings {

namespace {

using error::CommandError;

CommandError fail(std::string_view code, std::string message) { return CommandError{std::string(code), std::move(message)}; }

CommandError not_a_key(std::string_view key) { return fail("unknown_key", fmt::format("`{}` is not a settings key", key)); }

// The last step of a successful command: a value that cannot be written as JSON becomes an error
// instead of a reply.
Result reply(json::Value value) {
  if (!json::check_writable(value)) return std::unexpected(fail("not_serialisable", "the result cannot be written as JSON"));
  return value;
}

json::Value notes_json(const std::vector<std::string>& notes) {
  json::Value out = json::Value::array();
  for (const auto& n : notes) out.push_back(n);
  return out;
}

// A directory given by the host wins; the environment override is consulted only when the host
// names none.
settings_store::FolderChoice choice_for(const Host& host) {
  if (auto dir = host.settings_dir()) return settings_store::FolderChoice::folder(*dir);
  return settings_store::override_or_auto();
}

// Keeps empty pieces so that the caller can refuse them: `a..b` gives `a`, an empty segment and
// `b`, and an empty key gives one empty segment. The result has at least one element, which
// address relies on for seg[0].
std::vector<std::string> split(std::string_view key) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = key.find('.', start);
    if (dot == std::string_view::npos) {
      out.emplace_back(key.substr(start));
      return out;
    }
    out.emplace_back(key.substr(start, dot - start));
    start = dot + 1;
    if (out.size() > kMaxKeySegments) return out;  // already too many; the caller refuses
  }
}

std::string join(std::span<const std::string> parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '.';
    out += parts[i];
  }
  return out;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (s == n) return true;
  }
  return false;
}

// Rewrites one place in the tree; the section named by the first segment decides which depths and
// names are allowed. Most paths need a member that the tree already has, while `hotkeys`,
// `assistant.plugin_tools` and `ui` may gain new entries.
std::expected<void, CommandError> address(json::Value& tree, std::string_view key, const std::vector<std::string>& seg,
                                          json::Value value) {
  const std::string& s1 = seg[0];
  if (!tree.is_object() || !tree.contains(s1)) return std::unexpected(not_a_key(s1));
  json::Value& section = tree[s1];
  std::size_t n = seg.size();
  std::span<const std::string> rest(seg.data() + 1, n - 1);
  if (n == 1) {
    // A single segment replaces the whole section. The shape of the new value is not looked at
    // here but when edit_through parses the tree.
    if (s1 == "grammars") return std::unexpected(not_a_key(s1));
    section = std::move(value);
    return {};
  }
  // Two segments write a member of the section, three write inside one of the listed sub-objects:
  // `session.calendar.x` finds `calendar` first and then needs `x` to exist in it. A fourth
  // segment is refused. The value is captured by reference and moved out, so this may run only
  // once per call.
  auto nested = [&](std::initializer_list<std::string_view> subs) -> std::expected<void, CommandError> {
    if (n == 2) return write_field(section, s1, seg[1], std::move(value));
    if (n == 3 && one_of(seg[1], subs)) {
      auto node = field_mut(section, s1, seg[1]);
      if (!node) return std::unexpected(node.error());
      return write_field(**node, seg[1], seg[2], std::move(value));
    }
    return std::unexpected(not_a_key(key));
  };
  if (s1 == "session") return nested({"calendar", "reminders", "files", "knowledge", "lint"});
  if (s1 == "editor") return nested({"blocks", "previews"});
  if (s1 == "git") {
    if (n == 2) return write_field(section, s1, seg[1], std::move(value));
    return std::unexpected(not_a_key(key));
  }
  if (s1 == "assistant") {
    if (n == 2) return write_field(section, s1, seg[1], std::move(value));
    // Everything after `plugin_tools` forms one map key: `assistant.plugin_tools.a.b` passes on
    // `a` and `b`, and the entry written is `a.b`.
    if (seg[1] == "plugin_tools") {
      auto node = field_mut(section, s1, seg[1]);
      if (!node) return std::unexpected(node.error());
      return write_map_leaf(**node, rest.subspan(1), std::move(value));
    }
    return std::unexpected(not_a_key(key));
  }
  if (s1 == "plugins") {
    if (n == 2 && one_of(seg[1], {"enabled", "core_disabled"})) return write_field(section, s1, seg[1], std::move(value));
    return std::unexpected(not_a_key(key));
  }
  if (s1 == "hotkeys") return write_map_leaf(section, rest, std::move(value));
  if (s1 == "ui") return write_tree(section, rest, std::move(value));
  if (s1 == "recent_vaults") {
    return std::unexpected(fail("invalid_params", "`recent_vaults` is an array of vault paths; only set it whole"));
  }
  if (s1 == "grammars") return std::unexpected(not_a_key(s1));
  return std::unexpected(not_a_key(key));
}

// The same settings object goes through all three steps, and the session is reached only after the
// save succeeded, so it takes over what was checked and written.
std::expected<void, CommandError> check_save_apply(Host& host, const AppSettings& settings) {
  if (auto ok = host.check_app_settings(settings); !ok) return std::unexpected(commands::command_error(ok.error()));
  if (auto ok = save_for(host, settings); !ok) return ok;
  return apply_to_session(host, settings);
}

}  // namespace

std::expected<void, error::Error> session_checks(const AppSettings& settings) {
  if (auto ok = settings.assistant.validate_connections(); !ok) return ok;
  return settings.session.validate();
}

std::expected<settings_store::Loaded, CommandError> load_for(const Host& host) {
  auto loaded = settings_store::checked(choice_for(host));
  if (!loaded) return std::unexpected(commands::command_error(loaded.error()));
  return std::move(*loaded);
}

std::expected<void, CommandError> save_for(const Host& host, const AppSettings& settings) {
  auto saved = settings_store::write(choice_for(host), settings);
  if (!saved) return std::unexpected(commands::command_error(saved.error()));
  return {};
}

std::expected<void, CommandError> apply_to_session(Host& host, const AppSettings& settings) {
  auto applied = host.apply_app_settings(settings);
  if (!applied) return std::unexpected(commands::command_error(applied.error()));
  return {};
}

// Returns a pointer into node, not a copy, so use it before node is restructured. A missing member
// is an error and is not created, which stops a mistyped name from adding a field.
std::expected<json::Value*, CommandError> field_mut(json::Value& node, std::string_view parent, std::string_view member) {
  if (!node.is_object()) return std::unexpected(fail("invalid_value", fmt::format("`{}` is not an object", parent)));
  auto it = node.find(member);
  if (it == node.end()) {
    return std::unexpected(fail("unknown_key", fmt::format("`{}.{}` is not a settings key", parent, member)));
  }
  return &*it;
}

std::expected<void, CommandError> write_field(json::Value& node, std::string_view parent, std::string_view member,
                                              json::Value value) {
  auto field = field_mut(node, parent, member);
  if (!field) return std::unexpected(field.error());
  **field = std::move(value);
  return {};
}

// Puts the dots back and treats the rest of the path as one key, because such names contain dots
// themselves: `hotkeys.note.save` writes the entry `note.save`, not `save` inside `note`. An
// absent entry is added. Callers pass at least one segment.
std::expected<void, CommandError> write_map_leaf(json::Value& node, std::span<const std::string> rest, json::Value value) {
  if (!node.is_object()) return std::unexpected(fail("invalid_value", "the map is not an object"));
  node[join(rest)] = std::move(value);
  return {};
}

// Goes down one object per segment and creates missing levels: for `panel.width` without a
// `panel`, the first round adds an empty `panel` and the second stores the value as its `width`. A
// refusal leaves the node unchanged, since below a newly created level no other kind of value can
// be met.
std::expected<void, CommandError> write_tree(json::Value& node, std::span<const std::string> rest, json::Value value) {
  json::Value* at = &node;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (!at->is_object()) return std::unexpected(fail("invalid_value", "the ui path crosses a value that is not an object"));
    if (!at->contains(rest[i])) (*at)[rest[i]] = json::Value::object();
    json::Value& member = (*at)[rest[i]];
    if (i + 1 == rest.size()) {
      member = std::move(value);
      return {};
    }
    at = &member;
  }
  return {};
}

std::expected<settings_store::Loaded, CommandError> edit_through(const Host& host, std::string_view key,
                                                                 const std::optional<json::Value>& value) {
  auto loaded = load_for(host);
  if (!loaded) return std::unexpected(loaded.error());
  json::Value tree = loaded->settings.to_json();

  if (key.size() > kMaxKeyBytes) {
    return std::unexpected(fail("invalid_params", fmt::format("the key is longer than {} bytes", kMaxKeyBytes)));
  }
  std::vector<std::string> seg = split(key);
  if (seg.size() > kMaxKeySegments) {
    return std::unexpected(fail("invalid_params", fmt::format("the key has more than {} segments", kMaxKeySegments)));
  }
  for (const auto& s : seg) {
    if (s.empty()) return std::unexpected(fail("invalid_params", fmt::format("the key `{}` has an empty segment", key)));
  }

  json::Value new_value;
  if (value) {
    new_value = *value;
  } else {
    json::Value defaults = AppSettings::make_default().to_json();
    const json::Value* at = &defaults;
    std::string path;
    // The path grows with the walk, so an error names the shortest prefix that the defaults lack.
    for (const auto& s : seg) {
      if (!path.empty()) path += '.';
      path += s;
      if (!at->is_object() || !at->contains(s)) return std::unexpected(not_a_key(path));
      at = &(*at)[s];
    }
    new_value = *at;
  }

  if (auto ok = address(tree, key, seg, std::move(new_value)); !ok) return std::unexpected(ok.error());

  auto edited = AppSettings::from_json(tree);
  if (!edited) return std::unexpected(fail("invalid_value", fmt::format("`{}`: {}", key, edited.error().message)));
  // Writing the parsed settings back must give the same tree; a difference means that from_json
  // did not keep something, such as an extra member of an object value. This has to come before
  // validate below, whose repairs change values and would look like unknown keys.
  if (edited->to_json() != tree) {
    return std::unexpected(fail("unknown_key", fmt::format("`{}` named keys the settings document does not have", key)));
  }
  if (auto ok = edited->assistant.validate_connections(); !ok) {
    return std::unexpected(fail("invalid_value", ok.error().message()));
  }
  std::vector<std::string> notes = std::move(loaded->notes);
  for (auto& n : edited->validate()) notes.push_back(std::move(n));
  return settings_store::Loaded{std::move(*edited), std::move(notes)};
}

Result settings_get(Host& host, const json::Value&) {
  auto loaded = load_for(host);
  if (!loaded) return std::unexpected(loaded.error());
  return reply({{"settings", loaded->settings.to_json()}, {"notes", notes_json(loaded->notes)}});
}

Result settings_set(Host& host, const json::Value& params) {
  const json::Value* key = params.is_object() && params.contains("key") ? &params["key"] : nullptr;
  if (!key || !key->is_string()) return std::unexpected(fail("invalid_params", "`key` must be a string"));
  // Tests presence and not type; whether the value suits the key is found out when edit_through
  // parses the edited tree.
  if (!params.contains("value")) return std::unexpected(fail("invalid_params", "`value` must be the new value"));
  std::string k = key->get<std::string>();
  auto edited = edit_through(host, k, params["value"]);
  if (!edited) return std::unexpected(edited.error());
  if (auto ok = check_save_apply(host, edited->settings); !ok) return std::unexpected(ok.error());
  return reply({{"key", k}, {"changed", true}, {"notes", notes_json(edited->notes)}});
}

Result settings_reset(Host& host, const json::Value& params) {
  // Stays empty when the key is left out or blank, and that selects the full reset below.
  std::string trimmed;
  if (params.is_object() && params.contains("key") && params["key"].is_string()) {
    trimmed = std::string(text::trim(params["key"].get_ref<const std::string&>()));
  }
  if (!trimmed.empty()) {
    auto edited = edit_through(host, trimmed, std::nullopt);
    if (!edited) return std::unexpected(edited.error());
    if (auto ok = check_save_apply(host, edited->settings); !ok) return std::unexpected(ok.error());
    return reply({{"reset", trimmed}, {"notes", notes_json(edited->notes)}});
  }
  // Starts from the defaults without load_for, so stored assistant settings that load_for refuses
  // do not stop the command at this point.
  AppSettings fresh = AppSettings::make_default();
  std::vector<std::string> notes = fresh.validate();
  if (auto ok = check_save_apply(host, fresh); !ok) return std::unexpected(ok.error());
  return reply({{"reset", true}, {"notes", notes_json(notes)}});
}

Result toggle_vim(Host& host, const json::Value&) {
  auto loaded = load_for(host);
  if (!loaded) return std::unexpected(loaded.error());
  // The load has already repaired these settings and only this flag changes, so the notes returned
  // are those of the load.
  loaded->settings.editor.vim = !loaded->settings.editor.vim;
  if (auto ok = check_save_apply(host, loaded->settings); !ok) return std::unexpected(ok.error());
  return reply({{"vim", loaded->settings.editor.vim}, {"notes", notes_json(loaded->notes)}});
}

}  // namespace engine::prefs::settings
