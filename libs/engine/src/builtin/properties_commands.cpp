/*
 * Reads and edits the frontmatter properties of a note through `vault::properties`. Every command
 * starts from a required `path` and passes on errors of that module unchanged. Setting a value is
 * the involved one: JSON input is turned into a typed `PropValue`, validated against its type,
 * rendered to text and only then written. The type comes from the request, from the types declared
 * for the session or, through `inferred`, from the value itself. `specs` registers the listing
 * under `commands::always` and the edits under `commands::writable`.
 */
#include "builtin/properties_commands.hpp"

#include <fmt/format.h>

#include "commands/toolkit.hpp"
#include "engine/params.hpp"
#include "vault/properties.hpp"
#include "engine/vault/session.hpp"

namespace engine::builtin::properties_commands {

namespace props = vault::properties;
namespace value = markdown::frontmatter::frontmatter_edit::value;
using error::CommandError;

namespace {

CommandError invalid_value(std::string message) { return CommandError::make("invalid_value", message); }

// The typed value and the type it is checked against when no type is given
// or declared: by the JSON kind of the value.
std::expected<std::pair<props::PropValue, props::PropType>, CommandError> inferred(std::string_view key,
                                                                                 const json::Value& v) {
  props::PropValue built;
  if (v.is_boolean()) {
    built = props::PropValue::checkbox(v.get<bool>());
  } else if (v.is_number()) {
    built = props::PropValue::number(v.get<double>());
  } else if (v.is_string()) {
    // Only strings need a look at their content: `value::infer` decides from the text, while
    // booleans and numbers are settled by their JSON kind.
    built = value::infer(v.get_ref<const std::string&>());
  } else if (v.is_array()) {
    auto items = props::text_items(v, invalid_value);
    if (!items) return std::unexpected(items.error());
    built = props::PropValue::list(std::move(*items));
  } else {
    // Null and objects end up here, since neither has a property form.
    return std::unexpected(invalid_value(fmt::format(
        "a property value may be a string, number, boolean or array, found {}", params::value_kind_word(v))));
  }
  // The type is worked out from the key and the finished value before that value is moved into the
  // pair; afterwards `built` could no longer be relied on.
  const props::PropType type = value::infer_type(key, built);
  return std::pair{std::move(built), type};
}

}  // namespace

Result list(Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  auto listing = props::list_properties(s, *path);
  if (!listing) return std::unexpected(listing.error());
  json::Value entries = json::Value::array();
  // The listing is local to this call, so each value can be moved into the answer instead of
  // copied. `raw` goes along beside the typed value.
  for (auto& p : listing->properties) {
    entries.push_back(json::Value{{"key", p.key}, {"name", p.name}, {"value", std::move(p.value)}, {"raw", p.raw}});
  }
  return commands::checked(
      json::Value{{"path", *path}, {"has_frontmatter", listing->has_frontmatter}, {"properties", std::move(entries)}});
}

// The type is chosen in three steps: a string `type` in the request wins, then the type declared
// for the key, then one inferred from the value. For example, 5 sent for a key declared as text is
// built for the text type, while the same 5 for an undeclared key becomes a number.
Result set(Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  auto key = commands::text_param(params, "key");
  if (!key) return std::unexpected(key.error());
  auto value_it = params.is_object() ? params.find("value") : params.end();
  // Only a missing `value` is caught here; a JSON null counts as present and is left to the value
  // builders below.
  if (!params.is_object() || value_it == params.end()) {
    return std::unexpected(CommandError::make("invalid_params", "`value` must be a string, number, boolean or array"));
  }
  const json::Value& v = *value_it;
  std::optional<props::PropType> type;
  // A `type` that is not a string is treated like an absent one, but an unknown word is an error,
  // so a misspelled type never falls through to a guess.
  if (auto it = params.find("type"); it != params.end() && it->is_string()) {
    const std::string& word = it->get_ref<const std::string&>();
    type = value::from_types_json(word);
    if (!type) return std::unexpected(CommandError::make("invalid_params", fmt::format("unknown property type `{}`", word)));
  } else {
    const auto declared = props::property_types(s);
    if (auto d = declared.find(*key); d != declared.end()) type = d->second;
  }
  props::PropValue typed;
  if (type) {
    auto built = props::build_for_type(*type, v);
    if (!built) return std::unexpected(built.error());
    // Validation comes before `props::set`, so a value that does not fit its type leaves the note
    // unwritten.
    if (auto ok = props::validate(*built, *type); !ok) return std::unexpected(ok.error());
    typed = std::move(*built);
  } else {
    auto built = inferred(*key, v);
    if (!built) return std::unexpected(built.error());
    if (auto ok = props::validate(built->first, built->second); !ok) return std::unexpected(ok.error());
    typed = std::move(built->first);
  }
  auto changed = props::set(s, *path, *key, typed.render());
  if (!changed) return std::unexpected(changed.error());
  return commands::checked(json::Value{{"path", *path}, {"key", *key}, {"changed", *changed}});
}

Result remove(Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  auto key = commands::text_param(params, "key");
  if (!key) return std::unexpected(key.error());
  auto changed = props::remove(s, *path, *key);
  if (!changed) return std::unexpected(changed.error());
  return commands::checked(json::Value{{"path", *path}, {"key", *key}, {"changed", *changed}});
}

// The path and both names are read before the note is touched. The value is no input here;
// `props::rename` works from the two names alone.
Result rename(Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  auto from = commands::text_param(params, "from");
  if (!from) return std::unexpected(from.error());
  auto to = commands::text_param(params, "to");
  if (!to) return std::unexpected(to.error());
  auto changed = props::rename(s, *path, *from, *to);
  if (!changed) return std::unexpected(changed.error());
  return commands::checked(json::Value{{"path", *path}, {"from", *from}, {"to", *to}, {"changed", *changed}});
}

std::vector<spec::CommandSpec<Session>> specs() {
  using Spec = spec::CommandSpec<Session>;
  using params::ParamKind;
  using params::param;
  // A lambda instead of a shared value, so that each parameter list below gets a fresh spec of its
  // own.
  const auto path = [] { return param("path", ParamKind::String, true, "note path"); };
  const std::vector<std::string> menu = {"File", "Properties"};
  std::vector<Spec> out;
  Spec l = Spec::make("note.properties", "Properties", "Lists the typed frontmatter properties of a note",
                      commands::always<Session>, list);
  l.menu_path = menu;
  l.params = {path()};
  out.push_back(std::move(l));
  Spec st = Spec::make("note.property_set", "Set property", "Writes one typed frontmatter entry, validating the value",
                       commands::writable<Session>, set);
  st.menu_path = menu;
  st.params = {path(), param("key", ParamKind::String, true, "property name"),
               param("type", ParamKind::String, false,
                     "text|number|checkbox|date|datetime|list|tags|aliases; else .obsidian/types.json, else inferred"),
               param("value", ParamKind::Any, true, "string, number, boolean, or an array of strings for a list")};
  out.push_back(std::move(st));
  Spec rm = Spec::make("note.property_remove", "Remove property", "Deletes one frontmatter entry",
                       commands::writable<Session>, remove);
  rm.menu_path = menu;
  rm.params = {path(), param("key", ParamKind::String, true, "property name")};
  out.push_back(std::move(rm));
  Spec rn = Spec::make("note.property_rename", "Rename property", "Renames one frontmatter entry, keeping its value",
                       commands::writable<Session>, rename);
  rn.menu_path = menu;
  rn.params = {path(), param("from", ParamKind::String, true, "current property name"),
               param("to", ParamKind::String, true, "new property name")};
  out.push_back(std::move(rn));
  return out;
}

}  // namespace engine::builtin::properties_commands
