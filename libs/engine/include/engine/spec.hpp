// The declaration of one command: id, label, menus, parameters, help text,
// slash-menu keywords, shortcut, the predicate saying whether it may run on
// the current session, and the handler. Generic over the session type.
//
// The predicate and the handler are plain functions without captured state,
// so one handler can serve several ids (it asks
// `engine::registry::current_command_id` which one it runs as).
#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/params.hpp"
#include "json/json.hpp"

namespace engine::spec {

template <typename Session>
struct CommandSpec {
  using Enabled = bool (*)(const Session&);
  using Handler = std::expected<json::Value, error::CommandError> (*)(Session&, const json::Value&);

  std::string id;
  std::string label;
  std::vector<std::string> menu_path;
  std::vector<params::ParamSpec> params;
  std::string doc;
  std::vector<std::string> keywords;
  std::optional<std::string> shortcut;
  bool slash = false;
  Enabled enabled = nullptr;
  Handler run = nullptr;

  static CommandSpec make(std::string_view id, std::string_view label, std::string_view doc, Enabled enabled,
                          Handler run) {
    CommandSpec s;
    s.id = std::string(id);
    s.label = std::string(label);
    s.doc = std::string(doc);
    s.enabled = enabled;
    s.run = run;
    return s;
  }

  CommandSpec with_slash(std::initializer_list<std::string_view> words) && {
    slash = true;
    for (auto w : words) keywords.emplace_back(w);
    return std::move(*this);
  }
};

}  // namespace engine::spec

namespace engine::commands {

// Enabled on a writable session only: every command that changes the vault.
template <typename Session>
bool writable(const Session& session) {
  return !session.read_only();
}

// Enabled whatever the session: every reading command.
template <typename Session>
bool always(const Session&) {
  return true;
}

}  // namespace engine::commands
