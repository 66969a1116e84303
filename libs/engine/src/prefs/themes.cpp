/*
 * Resolves the theme named in the session's configuration against the built-in themes and offers
 * listing, reading and switching as commands. The shared state is the configured id in the
 * session: set_theme stores only ids that resolve, while theme looks the id up at each call and
 * falls back to `dark` when it is unknown.
 */
#include "prefs/themes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "themes/builtin.hpp"

namespace engine::prefs::themes {

namespace model = ::themes::model;

// The fallback leaves the configured id as it is, so each call with an unknown id comes through
// here again; the search in problems keeps the same note from piling up. Two different unknown ids
// still give two notes. It fails only if `dark` itself is missing.
std::expected<model::Theme, error::Error> theme(commands::Session& s) {
  const std::string configured = s.config.theme;
  if (auto t = ::themes::builtin::builtin(configured)) return *t;
  auto note = fmt::format("theme `{}` is not a built-in theme; falling back to `{}`", configured, "dark");
  if (std::find(s.problems.begin(), s.problems.end(), note) == s.problems.end()) s.problems.push_back(std::move(note));
  if (auto t = ::themes::builtin::builtin("dark")) return *t;
  return std::unexpected(error::Error::not_found(fmt::format("built-in theme `{}` is missing", "dark")));
}

// The views do not own their text and are valid only as long as the ids of the built-in sources.
std::vector<std::string_view> themes() {
  std::vector<std::string_view> ids;
  for (const auto& s : ::themes::builtin::sources()) ids.push_back(s.id);
  return ids;
}

// The lookup comes before the assignment, so an unknown id leaves the configured theme unchanged.
std::expected<void, error::Error> set_theme(commands::Session& s, std::string_view id) {
  if (!::themes::builtin::builtin(id)) {
    return std::unexpected(error::Error::not_found(fmt::format("`{}` is not a built-in theme", id)));
  }
  s.config.theme = std::string(id);
  return {};
}

json::Value theme_json(const model::Theme& t) {
  auto colours = [](const auto& keys, const auto& values) {
    json::Value out = json::Value::object();
    // Keys and values are parallel lists matched by index, so values must hold at least as many
    // elements as keys.
    for (std::size_t i = 0; i < keys.size(); ++i) out[std::string(keys[i])] = values[i].text();
    return out;
  };
  json::Value callouts = json::Value::object();
  for (const auto& [kind, colour] : t.callouts) callouts[std::string(model::name(kind))] = colour.text();
  // Fonts and radii are stored by position: fonts holds ui, editor and mono at 0, 1 and 2, and
  // radii holds small and medium at 0 and 1. Reordering either array in the model would silently
  // swap the values here.
  return json::Value{{"callouts", std::move(callouts)},
                     {"colors", colours(model::kColorKeys, t.colors)},
                     {"fonts", {{"editor", t.fonts[1]}, {"mono", t.fonts[2]}, {"ui", t.fonts[0]}}},
                     {"graph", colours(model::kGraphKeys, t.graph)},
                     {"id", t.id},
                     {"name", t.name},
                     {"radii", {{"medium", t.radii[1]}, {"small", t.radii[0]}}},
                     {"variant", model::name(t.variant)}};
}

commands::Result command_theme_list(commands::Session&, const json::Value&) {
  auto ids = themes();
  return json::Value{{"count", ids.size()}, {"themes", ids}};
}

commands::Result command_theme_get(commands::Session& s, const json::Value&) {
  auto t = theme(s);
  if (!t) return commands::failed(t.error());
  return theme_json(*t);
}

commands::Result command_theme_set(commands::Session& s, const json::Value& params) {
  TRY_PARAM(id, commands::text_param(params, "id"));
  if (auto ok = set_theme(s, id); !ok) return commands::failed(ok.error());
  return json::Value{{"theme", s.config.theme}};
}

std::vector<commands::Spec> specs() {
  using commands::Spec;
  std::vector<Spec> out;
  out.push_back(Spec::make("theme.list", "List themes", "The ids of every built-in theme",
                           commands::always<commands::Session>, command_theme_list));
  out.push_back(Spec::make("theme.get", "Get theme", "The full colour tokens of the configured theme",
                           commands::always<commands::Session>, command_theme_get));
  // The two reading commands are enabled on any session; this one changes the configuration and so
  // depends on the writable condition.
  Spec set = Spec::make("theme.set", "Set theme", "Switches to a built-in theme and remembers it",
                        commands::writable<commands::Session>, command_theme_set);
  set.params = {params::param("id", params::ParamKind::String, true, "theme id, one of theme.list")};
  out.push_back(std::move(set));
  return out;
}

}  // namespace engine::prefs::themes
