/*
 * Converts the application settings between their structs and two formats, TOML and JSON. Writing
 * has a builder per format, and both must use the same keys. Reading is shared: from_toml and
 * from_json wrap their source in a view and hand it to AppSettings::read, which relies on the read
 * overloads for the nested sections. Those fill a local value and assign it on success, so a
 * failed read leaves the target unchanged. TOML output can fail on values the format cannot hold,
 * and limits such as the font size range are not applied here.
 */
#include "engine/prefs/app_settings.hpp"

#include <limits>

#include "tomldoc/view.hpp"

namespace engine::prefs::app_settings {

namespace {

using tomldoc::Item;

// TOML integers are written as signed 64-bit values, so this is the largest unsigned value that
// fits: 9223372036854775807.
constexpr std::uint64_t kTomlIntMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr const char* kU64Range = "out-of-range value for u64 type";

// The range test must come before the cast. Without it 9223372036854775808 would be stored as a
// negative number.
std::expected<Item, std::string> toml_u64(std::uint64_t v) {
  if (v > kTomlIntMax) return std::unexpected(std::string(kU64Range));
  return Item::integer(static_cast<std::int64_t>(v));
}

// Takes any container of strings and keeps its iteration order: a set comes out sorted, a vector
// as it stands.
Item toml_strings(const auto& values) {
  std::vector<Item> items;
  for (const auto& s : values) items.push_back(Item::string(s));
  return Item::array(std::move(items));
}

json::Value json_strings(const auto& values) {
  json::Value out = json::Value::array();
  for (const auto& s : values) out.push_back(s);
  return out;
}

// Reads a plain list and lets the set drop repeats and order, so ["b", "a", "b"] becomes a, b.
// Duplicates are not an error.
json::ReadResult read_set(const json::View& v, std::set<std::string>& out) {
  std::vector<std::string> list;
  auto r = json::read(v, list);
  if (r) out = std::set<std::string>(list.begin(), list.end());
  return r;
}

// Reads a map from plugin id to a list of permission words. The callbacks hand a permission's
// error back through the list reader and the map reader, and the whole result is built aside, so
// the caller never sees a partly filled approval map.
json::ReadResult read_approved(const json::View& v, std::map<std::string, std::vector<Permission>>& out) {
  std::map<std::string, std::vector<Permission>> m;
  auto r = json::read_map(v, [&](std::string_view key, const json::View& e) -> json::ReadResult {
    std::vector<Permission> perms;
    auto er = json::read_list(e, [&](const json::View& p) -> json::ReadResult {
      Permission perm{};
      auto pr = plugins::manifest::read(p, perm);
      if (pr) perms.push_back(perm);
      return pr;
    });
    // If the view yields the same key twice, the later list replaces the earlier one; the two are
    // not merged.
    if (er) m.insert_or_assign(std::string(key), std::move(perms));
    return er;
  });
  if (r) out = std::move(m);
  return r;
}

// Keys and nesting must match json_editor and the EditorSettings reader; a setting added here
// alone would be written but not read back.
Item toml_editor(const EditorSettings& e) {
  Item t = Item::inline_table();
  // The view is stored as a word, found by using the enum value as an index into kViewNames. The
  // value must therefore lie inside that table; the ViewDefault reader makes the reverse step with
  // the same table.
  t.set("default_view", Item::string(std::string(editor_settings::kViewNames[static_cast<std::size_t>(e.default_view)])));
  t.set("font_size", Item::integer(e.font_size));
  t.set("readable_line_length", Item::boolean(e.readable_line_length));
  t.set("line_numbers", Item::boolean(e.line_numbers));
  t.set("strict_line_breaks", Item::boolean(e.strict_line_breaks));
  t.set("vim", Item::boolean(e.vim));
  Item b = Item::inline_table();
  b.set("grip", Item::boolean(e.blocks.grip));
  b.set("toolbar", Item::boolean(e.blocks.toolbar));
  b.set("slash_preview", Item::boolean(e.blocks.slash_preview));
  t.set("blocks", std::move(b));
  Item p = Item::inline_table();
  p.set("colors", Item::boolean(e.previews.colors));
  p.set("named_colors", Item::boolean(e.previews.named_colors));
  t.set("previews", std::move(p));
  return t;
}

// The JSON twin of toml_editor, with the same keys and the same nested "blocks" and "previews"
// objects.
json::Value json_editor(const EditorSettings& e) {
  json::Value o = json::Value::object();
  o["default_view"] = std::string(editor_settings::kViewNames[static_cast<std::size_t>(e.default_view)]);
  o["font_size"] = e.font_size;
  o["readable_line_length"] = e.readable_line_length;
  o["line_numbers"] = e.line_numbers;
  o["strict_line_breaks"] = e.strict_line_breaks;
  o["vim"] = e.vim;
  o["blocks"] = {{"grip", e.blocks.grip}, {"toolbar", e.blocks.toolbar}, {"slash_preview", e.blocks.slash_preview}};
  o["previews"] = {{"colors", e.previews.colors}, {"named_colors", e.previews.named_colors}};
  return o;
}

// Each connection writes itself through its own to_toml; the remaining fields are set here. Keep
// the keys in step with json_assistant and the AssistantSettings reader.
Item toml_assistant(const AssistantSettings& a) {
  Item t = Item::inline_table();
  std::vector<Item> conns;
  for (const auto& c : a.connections) conns.push_back(c.to_toml());
  t.set("connections", Item::array(std::move(conns)));
  t.set("active", Item::string(a.active));
  t.set("agent", Item::string(a.agent));
  t.set("command", Item::string(a.command));
  t.set("review_writes", Item::boolean(a.review_writes));
  t.set("allow_write", Item::boolean(a.allow_write));
  t.set("allow_delete", Item::boolean(a.allow_delete));
  // The table is set even when no plugin tool has an entry, so the key is present in the output.
  Item tools = Item::inline_table();
  for (const auto& [k, v] : a.plugin_tools) tools.set(k, Item::boolean(v));
  t.set("plugin_tools", std::move(tools));
  return t;
}

json::Value json_assistant(const AssistantSettings& a) {
  json::Value o = json::Value::object();
  json::Value conns = json::Value::array();
  for (const auto& c : a.connections) conns.push_back(c.to_json());
  o["connections"] = std::move(conns);
  o["active"] = a.active;
  o["agent"] = a.agent;
  o["command"] = a.command;
  o["review_writes"] = a.review_writes;
  o["allow_write"] = a.allow_write;
  o["allow_delete"] = a.allow_delete;
  json::Value tools = json::Value::object();
  for (const auto& [k, v] : a.plugin_tools) tools[k] = v;
  o["plugin_tools"] = std::move(tools);
  return o;
}

// Turns permissions into their manifest names, so stored approvals do not depend on the numeric
// enum values. Order and repeats are kept.
std::vector<std::string> permission_words(const std::vector<Permission>& perms) {
  std::vector<std::string> out;
  for (auto p : perms) out.emplace_back(plugins::manifest::name(p));
  return out;
}

Item toml_plugins(const PluginSettings& p) {
  Item t = Item::inline_table();
  t.set("enabled", toml_strings(p.enabled));
  Item approved = Item::inline_table();
  // Approvals are saved for each id in the map, whether or not that plugin is enabled, so a
  // disabled plugin keeps them across a save.
  for (const auto& [id, perms] : p.approved) approved.set(id, toml_strings(permission_words(perms)));
  t.set("approved", std::move(approved));
  t.set("core_disabled", toml_strings(p.core_disabled));
  return t;
}

json::Value json_plugins(const PluginSettings& p) {
  json::Value o = json::Value::object();
  o["enabled"] = json_strings(p.enabled);
  json::Value approved = json::Value::object();
  for (const auto& [id, perms] : p.approved) approved[id] = json_strings(permission_words(perms));
  o["approved"] = std::move(approved);
  o["core_disabled"] = json_strings(p.core_disabled);
  return o;
}

// Both unsigned fields, size and installed_at, go through toml_u64. A single value that is out of
// range fails the whole list, and no shortened list is returned.
std::expected<Item, std::string> toml_grammars(const std::vector<GrammarInfo>& list) {
  std::vector<Item> items;
  for (const auto& g : list) {
    Item t = Item::inline_table();
    t.set("id", Item::string(g.id));
    t.set("file", Item::string(g.file));
    t.set("name", Item::string(g.name));
    auto size = toml_u64(g.size);
    if (!size) return std::unexpected(size.error());
    t.set("size", std::move(*size));
    t.set("license", Item::string(g.license));
    auto at = toml_u64(g.installed_at);
    if (!at) return std::unexpected(at.error());
    t.set("installed_at", std::move(*at));
    items.push_back(std::move(t));
  }
  return Item::array(std::move(items));
}

// Needs no error path, unlike toml_grammars: a JSON value can hold the full unsigned 64-bit range.
json::Value json_grammars(const std::vector<GrammarInfo>& list) {
  json::Value out = json::Value::array();
  for (const auto& g : list) {
    out.push_back({{"id", g.id},
                   {"file", g.file},
                   {"name", g.name},
                   {"size", g.size},
                   {"license", g.license},
                   {"installed_at", g.installed_at}});
  }
  return out;
}

}  // namespace

json::ReadResult read(const json::View& v, BlocksSettings& out) {
  // The local starts with the struct's own initial values, and a field the record reader does not
  // fill keeps them. The other readers built this way rely on the same start.
  BlocksSettings b;
  auto r = json::read_record(v, "BlocksSettings",
                             {json::defaulted("grip", b.grip), json::defaulted("toolbar", b.toolbar),
                              json::defaulted("slash_preview", b.slash_preview)});
  if (r) out = b;
  return r;
}

json::ReadResult read(const json::View& v, PreviewSettings& out) {
  PreviewSettings p;
  auto r = json::read_record(v, "PreviewSettings",
                             {json::defaulted("colors", p.colors), json::defaulted("named_colors", p.named_colors)});
  if (r) out = p;
  return r;
}

json::ReadResult read(const json::View& v, GitSettings& out) {
  GitSettings g;
  auto r = json::read_record(v, "GitSettings", {json::defaulted("auto_commit_minutes", g.auto_commit_minutes)});
  if (r) out = g;
  return r;
}

json::ReadResult read(const json::View& v, AssistantSettings& out) {
  AssistantSettings a;
  auto r = json::read_record(
      v, "AssistantSettings",
      {json::defaulted("connections", a.connections), json::defaulted("active", a.active),
       json::defaulted("agent", a.agent), json::defaulted("command", a.command),
       json::defaulted("review_writes", a.review_writes), json::defaulted("allow_write", a.allow_write),
       json::defaulted("allow_delete", a.allow_delete), json::defaulted("plugin_tools", a.plugin_tools)});
  // Moved, not copied, because the struct owns a connection list, strings and a map. After a
  // failure the local is simply discarded.
  if (r) out = std::move(a);
  return r;
}

json::ReadResult read(const json::View& v, PluginSettings& out) {
  PluginSettings p;
  // The sets and the approval map need their own readers, so they go in as callbacks. These write
  // into the local p and never into out, so an error in a later field cannot leave out with only
  // some sections replaced.
  auto enabled = [&](const json::View& e) { return read_set(e, p.enabled); };
  auto approved = [&](const json::View& e) { return read_approved(e, p.approved); };
  auto core = [&](const json::View& e) { return read_set(e, p.core_disabled); };
  auto r = json::read_record(v, "PluginSettings",
                             {json::custom("enabled", false, enabled), json::custom("approved", false, approved),
                              json::custom("core_disabled", false, core)});
  if (r) out = std::move(p);
  return r;
}

json::ReadResult read(const json::View& v, GrammarInfo& out) {
  GrammarInfo g;
  auto r = json::read_record(v, "GrammarInfo",
                             {json::defaulted("id", g.id), json::defaulted("file", g.file),
                              json::defaulted("name", g.name), json::defaulted("size", g.size),
                              json::defaulted("license", g.license),
                              json::defaulted("installed_at", g.installed_at)});
  if (r) out = std::move(g);
  return r;
}

// Converts the free-form ui value by recursion, building arrays and tables from their converted
// children. TOML has no null, so one null at any depth fails the whole conversion: {"a": [1,
// null]} yields an error, not a table with the entry left out.
std::expected<Item, std::string> ui_to_toml(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::null:
    case json::Value::value_t::discarded:
      return std::unexpected(std::string("unsupported unit type"));
    case json::Value::value_t::boolean:
      return Item::boolean(v.get<bool>());
    case json::Value::value_t::number_integer:
      return Item::integer(v.get<std::int64_t>());
    // Unsigned storage is the one integer case that can exceed the TOML range, hence the checked
    // path; signed values always fit.
    case json::Value::value_t::number_unsigned:
      return toml_u64(v.get<std::uint64_t>());
    case json::Value::value_t::number_float:
      return Item::floating(v.get<double>());
    case json::Value::value_t::string:
      return Item::string(v.get<std::string>());
    case json::Value::value_t::binary:
      return std::unexpected(std::string("unsupported binary value"));
    case json::Value::value_t::array: {
      std::vector<Item> items;
      for (const auto& e : v) {
        auto item = ui_to_toml(e);
        // The first child that fails ends the walk, and its message is passed up unchanged through
        // the enclosing levels. The items built so far are dropped.
        if (!item) return item;
        items.push_back(std::move(*item));
      }
      return Item::array(std::move(items));
    }
    case json::Value::value_t::object: {
      Item t = Item::inline_table();
      for (const auto& [k, e] : v.items()) {
        auto item = ui_to_toml(e);
        if (!item) return item;
        t.set(k, std::move(*item));
      }
      return t;
    }
  }
  // Covers a type tag outside the cases above, so the function returns an error on that path too.
  return std::unexpected(std::string("unsupported value"));
}

// Gives either a complete document or the first error, never a partial document. The two sections
// that can stop it here are ui and grammars; the message does not say which one did.
std::expected<tomldoc::Document, std::string> AppSettings::to_toml() const {
  tomldoc::Document d;
  Item& root = d.root();
  root.set("session", session.to_toml());
  // Converted aside first, so that an error can be returned before anything is set under "ui".
  auto ui_item = ui_to_toml(ui);
  if (!ui_item) return std::unexpected(ui_item.error());
  root.set("ui", std::move(*ui_item));
  root.set("recent_vaults", toml_strings(recent_vaults));
  root.set("assistant", toml_assistant(assistant));
  root.set("plugins", toml_plugins(plugins));
  Item g = Item::inline_table();
  // This count is already signed 64-bit, so it needs no range check. Negative or large values are
  // written as they are; validate is what clamps them.
  g.set("auto_commit_minutes", Item::integer(git.auto_commit_minutes));
  root.set("git", std::move(g));
  root.set("editor", toml_editor(editor));
  Item h = Item::inline_table();
  for (const auto& [k, v] : hotkeys) h.set(k, Item::string(v));
  root.set("hotkeys", std::move(h));
  auto gr = toml_grammars(grammars);
  if (!gr) return std::unexpected(gr.error());
  root.set("grammars", std::move(*gr));
  return d;
}

json::Value AppSettings::to_json() const {
  json::Value o = json::Value::object();
  o["session"] = session.to_json();
  // The ui value is copied as it stands, so nulls inside it survive in JSON although to_toml would
  // refuse them.
  o["ui"] = ui;
  o["recent_vaults"] = json_strings(recent_vaults);
  o["assistant"] = json_assistant(assistant);
  o["plugins"] = json_plugins(plugins);
  o["git"] = {{"auto_commit_minutes", git.auto_commit_minutes}};
  o["editor"] = json_editor(editor);
  json::Value h = json::Value::object();
  for (const auto& [k, v] : hotkeys) h[k] = v;
  o["hotkeys"] = std::move(h);
  o["grammars"] = json_grammars(grammars);
  return o;
}

// The one path into AppSettings for both formats. It settles structure and types only; call
// validate on the result to apply limits and drop bad entries.
std::expected<AppSettings, json::ReadError> AppSettings::read(const json::View& v) {
  AppSettings s;
  // SessionConfig::read returns a value or an error instead of filling a reference, so this
  // callback adapts it to the form the record reader expects. On an error s.session is left alone.
  auto session = [&](const json::View& e) -> json::ReadResult {
    auto c = config::SessionConfig::read(e);
    if (!c) return std::unexpected(c.error());
    s.session = std::move(*c);
    return {};
  };
  auto r = json::read_record(
      v, "AppSettings",
      {json::custom("session", false, session), json::defaulted("ui", s.ui),
       json::defaulted("recent_vaults", s.recent_vaults), json::defaulted("assistant", s.assistant),
       json::defaulted("plugins", s.plugins), json::defaulted("git", s.git), json::defaulted("editor", s.editor),
       json::defaulted("hotkeys", s.hotkeys), json::defaulted("grammars", s.grammars)});
  if (!r) return std::unexpected(r.error());
  return s;
}

// Wrapping the document in a view is all that is specific to TOML; field handling and error type
// are the same as in from_json.
std::expected<AppSettings, json::ReadError> AppSettings::from_toml(const tomldoc::Document& doc) {
  tomldoc::View view(doc.root());
  return read(view);
}

std::expected<AppSettings, json::ReadError> AppSettings::from_json(const json::Value& v) {
  json::ValueView view(v);
  return read(view);
}

}  // namespace engine::prefs::app_settings

namespace engine::prefs::editor_settings {

// The index found in kViewNames is cast to the enum, so the table order must follow the
// ViewDefault enumerators. An unreadable value leaves out untouched.
json::ReadResult read(const json::View& v, ViewDefault& out) {
  std::size_t index = 0;
  auto r = json::read_enum(v, kViewNames, index);
  if (r) out = static_cast<ViewDefault>(index);
  return r;
}

// Accepts a font size outside the allowed range as long as it can be read into the field; the
// clamp comes later, in AppSettings::validate.
json::ReadResult read(const json::View& v, EditorSettings& out) {
  EditorSettings e;
  auto r = json::read_record(v, "EditorSettings",
                             {json::defaulted("default_view", e.default_view), json::defaulted("font_size", e.font_size),
                              json::defaulted("readable_line_length", e.readable_line_length),
                              json::defaulted("line_numbers", e.line_numbers),
                              json::defaulted("strict_line_breaks", e.strict_line_breaks),
                              json::defaulted("vim", e.vim), json::defaulted("blocks", e.blocks),
                              json::defaulted("previews", e.previews)});
  if (r) out = e;
  return r;
}

}  // namespace engine::prefs::editor_settings
