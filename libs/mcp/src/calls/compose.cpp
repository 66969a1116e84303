/*
 * Carries out the tools that need more than handing their arguments to one command. `run` takes an
 * alias target, forwards a plain command at once and otherwise switches to the handler for the
 * tool. The handlers check arguments, reach commands through `call::run_command`,
 * `call::read_note` and `call::write_text`, or ask the session's index or the registry, then shape
 * one JSON object. Any failing step ends the handler with its error. Handlers that edit a note
 * build the new text in memory and write it once, last.
 */
#include "mcp/calls/compose.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "engine/info.hpp"
#include "markdown/frontmatter.hpp"
#include "markdown/frontmatter_edit.hpp"
#include "markdown/props.hpp"
#include "mcp/calls/args.hpp"
#include "mcp/calls/text.hpp"
#include "mcp/calls/tools.hpp"
#include "mcp/protocol/jsonrpc.hpp"
#include "text/unicode.hpp"
#include "text/ascii.hpp"

namespace mcp::calls::compose {

using call::ToolError;

namespace {

ToolError invalid(std::string message) { return ToolError{"invalid_params", std::move(message)}; }

json::Value path_object(std::string_view path) {
  json::Value v = json::Value::object();
  v["path"] = std::string(path);
  return v;
}

// Evaluates the expression once, returns its error from the enclosing function or moves its value
// into a new variable. `VT_TRY(path, ...)` declares both `path_result` and `path`, so it needs a
// block of its own after an `if`, and a name can be used once per scope.
#define VT_TRY(var, expr)                                          \
  auto var##_result = (expr);                                      \
  if (!var##_result) return std::unexpected(std::move(var##_result.error())); \
  auto var = std::move(*var##_result)

Outcome read_note(const Context& ctx, const json::Value& args) {
  VT_TRY(path, args::text(args, "path"));
  VT_TRY(content, call::read_note(ctx, path));
  VT_TRY(include, args::flag(args, "include_links", false));
  // Stays an empty array when links were not asked for, so the member is present either way.
  json::Value links = json::Value::array();
  if (include) {
    VT_TRY(outgoing, call::run_command(ctx, "links.outgoing", path_object(path)));
    if (outgoing.is_object()) {
      if (auto it = outgoing.find("links"); it != outgoing.end()) links = std::move(*it);
    }
  }
  // Null means that no frontmatter could be parsed; a block that parses without entries gives an
  // empty object instead.
  json::Value frontmatter = nullptr;
  if (auto parsed = markdown::frontmatter::yaml::parse(content)) {
    frontmatter = json::Value::object();
    for (const auto& [key, value] : parsed->entries) frontmatter[key] = text::yaml_value(value);
  }
  json::Value out = json::Value::object();
  out["frontmatter"] = std::move(frontmatter);
  out["hash"] = text::content_hash(content);
  out["links"] = std::move(links);
  out["path"] = path;
  // Moved last, because the hash and the frontmatter above are both taken from `content`.
  out["content"] = std::move(content);
  return out;
}

// An absent `limit` gives the default, but an explicit null is refused as not an integer. Zero is
// allowed and gives a page without notes that still carries the total.
std::expected<std::uint64_t, ToolError> limit_of(const json::Value& args) {
  const json::Value* v = args::find(args, "limit");
  if (!v) return kDefaultPage;
  std::int64_t n = 0;
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    n = v->get<std::int64_t>();
  } else if (v->is_number_unsigned() &&
             v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    n = static_cast<std::int64_t>(v->get<std::uint64_t>());
  } else {
    return std::unexpected(invalid("`limit` must be an integer"));
  }
  if (n < 0) return std::unexpected(invalid(fmt::format("`limit` is {}, it must be from 0 up", n)));
  if (n > kMaxPage) return std::unexpected(invalid(fmt::format("`limit` is {}, the maximum is {}", n, kMaxPage)));
  return static_cast<std::uint64_t>(n);
}

// Filters first and pages afterwards, so the cursor counts positions in the filtered list. A
// client has to repeat the same `folder` and `tag` with each cursor, or the offset points into a
// different list.
Outcome list_notes(const Context& ctx, const json::Value& args) {
  VT_TRY(folder, args::optional_text(args, "folder"));
  VT_TRY(tag, args::optional_text(args, "tag"));
  VT_TRY(limit, limit_of(args));
  std::uint64_t offset = 0;
  if (const json::Value* c = args::find(args, "cursor")) {
    if (!c->is_string()) return std::unexpected(invalid("`cursor` must be a string"));
    const auto& s = c->get_ref<const std::string&>();
    auto parsed = parse_offset(s);
    if (!parsed) return std::unexpected(invalid(fmt::format("`cursor` is `{}`, it must be a page offset in digits", s)));
    offset = *parsed;
  }
  std::vector<std::string_view> tagged;
  ctx.session.ensure_indexed();
  if (tag) tagged = ctx.session.index.notes_with_tag(*tag, true);
  // The binary search below needs this order.
  std::sort(tagged.begin(), tagged.end());

  json::Value params = json::Value::object();
  if (folder) params["folder"] = *folder;
  VT_TRY(listed, call::run_command(ctx, "note.list", params));
  const json::Value* notes = listed.is_object() ? args::find(listed, "notes") : nullptr;
  if (!notes || !notes->is_array()) {
    return std::unexpected(ToolError::make("command_failed", "note.list returned no notes"));
  }
  std::vector<std::string_view> kept;
  kept.reserve(notes->size());
  for (const auto& item : *notes) {
    if (!item.is_string()) continue;
    std::string_view path = item.get_ref<const std::string&>();
    // Tests `tag` rather than whether `tagged` is empty: a tag that no note carries has to give an
    // empty list, not the whole vault.
    if (tag && !std::binary_search(tagged.begin(), tagged.end(), path)) continue;
    kept.push_back(path);
  }
  // `kept` holds views into `listed`; `page` copies them into strings before `listed` goes away.
  return page(kept, offset, limit);
}

Outcome create_note(const Context& ctx, const json::Value& args) {
  VT_TRY(path, args::text(args, "path"));
  VT_TRY(templ, args::optional_text(args, "template"));
  if (templ) {
    json::Value params = json::Value::object();
    params["path"] = path;
    params["template"] = *templ;
    VT_TRY(created, call::run_command(ctx, "template.create_note", params));
    json::Value out = json::Value::object();
    const json::Value* flag = created.is_object() ? args::find(created, "created") : nullptr;
    // If the command's result has no `created` member, its success alone counts as created.
    out["created"] = flag ? *flag : json::Value(true);
    out["path"] = path;
    out["template"] = *templ;
    return out;
  }
  VT_TRY(content, args::optional_text(args, "content"));
  json::Value params = json::Value::object();
  // Absent, null and blank content all arrive here as no value and become an empty string.
  params["content"] = content.value_or("");
  params["path"] = path;
  return call::run_command(ctx, "note.create", params);
}

Outcome write_note(const Context& ctx, const json::Value& args) {
  VT_TRY(path, args::text(args, "path"));
  VT_TRY(content, args::text(args, "content"));
  VT_TRY(expected, args::optional_text(args, "expected_hash"));
  // Only a conditional write reads the note first. A mismatch returns before `write_text`, and the
  // conflict message carries the current hash.
  if (expected) {
    VT_TRY(current, call::read_note(ctx, path));
    const std::string hash = text::content_hash(current);
    std::string_view given = ::text::trim(*expected);
    // Only the given hash is lower-cased, so "AB12" matches "ab12"; this relies on `content_hash`
    // giving lower-case digits. The size test comes first because `std::equal` with three
    // iterators would read past a shorter `hash`.
    bool same = given.size() == hash.size() &&
                std::equal(given.begin(), given.end(), hash.begin(),
                           [](char a, char b) { return ::text::ascii_lower(a) == b; });
    if (!same) {
      return std::unexpected(
          ToolError::make("conflict", fmt::format("`{}` changed since it was read: it hashes to {} now", path, hash)));
    }
  }
  VT_TRY(written, call::write_text(ctx, path, content));
  json::Value out = json::Value::object();
  out["changed"] = flag_of(written);
  out["hash"] = text::content_hash(content);
  out["path"] = path;
  return out;
}

Outcome append_note(const Context& ctx, const json::Value& args) {
  VT_TRY(path, args::text(args, "path"));
  VT_TRY(addition, args::text(args, "content"));
  VT_TRY(current, call::read_note(ctx, path));
  VT_TRY(heading, args::optional_text(args, "heading"));
  std::string updated;
  if (heading) {
    // A failure to insert returns here, before the write, so the note stays as it was.
    VT_TRY(inserted, text::insert_under_heading(current, *heading, addition));
    updated = std::move(inserted);
  } else {
    updated = text::join_append(current, addition);
  }
  // The text goes through `write_text`, not `run_command`, because a whole note built here is held
  // to the note limit instead of the parameter cap.
  VT_TRY(written, call::write_text(ctx, path, updated));
  json::Value out = json::Value::object();
  out["changed"] = flag_of(written);
  out["hash"] = text::content_hash(updated);
  out["path"] = path;
  return out;
}

// Each edit works on the result of the one before, all on the local copy in `note`. An error at
// the third key therefore leaves the stored note untouched, although two keys were already edited
// in memory.
Outcome patch_frontmatter(const Context& ctx, const json::Value& args) {
  namespace edit = markdown::frontmatter::frontmatter_edit;
  VT_TRY(path, args::text(args, "path"));
  VT_TRY(note, call::read_note(ctx, path));
  json::Value keys = json::Value::array();
  if (const json::Value* set = args::find(args, "set")) {
    if (!set->is_object()) return std::unexpected(invalid("`set` must be an object"));
    for (const auto& [key, value] : set->items()) {
      if (!value.is_string()) {
        return std::unexpected(invalid(fmt::format("`set.{}` must be a string", key)));
      }
      // Written as `note.property_set` writes a value, so that the block
      // stays valid YAML whatever the text holds.
      const std::string written = edit::value::infer(value.get_ref<const std::string&>()).render();
      auto edited = edit::set_key(note, key, written);
      if (!edited) return std::unexpected(ToolError::make("invalid_value", edited.error().message()));
      note = std::move(*edited);
      keys.push_back(key);
    }
  }
  if (const json::Value* remove = args::find(args, "remove")) {
    if (!remove->is_array()) return std::unexpected(invalid("`remove` must be an array of keys"));
    for (const auto& item : *remove) {
      if (!item.is_string()) return std::unexpected(invalid("`remove` must hold key names"));
    }
    for (const auto& item : *remove) {
      const auto& key = item.get_ref<const std::string&>();
      note = edit::remove_key(note, key);
      // Recorded without asking whether the key was there: `keys` lists what was requested, sets
      // first, and a key in both `set` and `remove` appears twice.
      keys.push_back(key);
    }
  }
  VT_TRY(written, call::write_text(ctx, path, note));
  json::Value out = json::Value::object();
  out["changed"] = flag_of(written);
  out["hash"] = text::content_hash(note);
  out["keys"] = std::move(keys);
  out["path"] = path;
  return out;
}

Outcome notes_by_tag(const Context& ctx, const json::Value& args) {
  VT_TRY(tag, args::text(args, "tag"));
  VT_TRY(nested, args::flag(args, "include_nested", true));
  json::Value notes = json::Value::array();
  // The index is read directly here, with no command in between to prepare it, so its note part
  // has to be ensured first.
  ctx.session.ensure_parts(engine::vault::session::parts::kNotes);
  for (auto path : ctx.session.index.notes_with_tag(tag, nested)) notes.push_back(std::string(path));
  json::Value out = json::Value::object();
  // Taken before the array is moved into `out` on the next line, as the moved-from array no longer
  // has a reliable size.
  out["count"] = notes.size();
  out["notes"] = std::move(notes);
  out["tag"] = tag;
  return out;
}

Outcome list_commands(const Context& ctx) {
  json::Value commands = json::Value::array();
  for (const auto& info : ctx.registry.list(ctx.session)) {
    json::Value v = engine::info::to_json(info);
    // Adds the tool name to what the registry reports, so that a client can match a command id
    // with its tool.
    v["tool"] = tools::tool_name(info.id);
    commands.push_back(std::move(v));
  }
  json::Value out = json::Value::object();
  out["count"] = commands.size();
  out["commands"] = std::move(commands);
  return out;
}

Outcome run_any(const Context& ctx, const json::Value& args) {
  VT_TRY(id, args::text(args, "id"));
  // Absent and null `params` both reach the command as null, not as an empty object.
  json::Value params = nullptr;
  if (const json::Value* p = args::find(args, "params"); p && !p->is_null()) {
    if (!p->is_object()) {
      return std::unexpected(
          invalid(fmt::format("`params` must be an object, found {}", protocol::jsonrpc::kind_word(*p))));
    }
    params = *p;
  }
  return call::run_command(ctx, id, params);
}

#undef VT_TRY

}  // namespace

// Accepts digits with at most one leading plus: "200" and "+200" give 200, while "", "+", "-1" and
// "2a" give nothing. The plus is stripped by hand because `std::from_chars` does not take one. A
// number beyond 64 bits fails through `ec`.
std::optional<std::uint64_t> parse_offset(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// With 250 paths and a limit of 100, offset 100 leaves 150, returns 100 and sets `nextCursor` to
// "200"; offset 200 leaves 50, returns them and sets no cursor, which marks the last page. An
// offset at or past the end gives an empty page, where a plain subtraction would wrap around.
json::Value page(const std::vector<std::string_view>& paths, std::uint64_t offset, std::uint64_t limit) {
  const std::uint64_t total = paths.size();
  const std::uint64_t remaining = offset >= total ? 0 : total - offset;
  const std::uint64_t count = std::min(limit, remaining);
  json::Value notes = json::Value::array();
  for (std::uint64_t i = 0; i < count; ++i) notes.push_back(std::string(paths[offset + i]));
  json::Value out = json::Value::object();
  out["count"] = count;
  if (count < remaining) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    out["nextCursor"] = std::to_string(offset > max - count ? max : offset + count);
  }
  out["notes"] = std::move(notes);
  out["total"] = total;
  return out;
}

// A result without `changed` is taken as a change, since the command did succeed.
json::Value flag_of(const json::Value& result) {
  if (result.is_object()) {
    if (auto it = result.find("changed"); it != result.end()) return *it;
  }
  return true;
}

Outcome run(const Context& ctx, const alias::AliasTarget& target, const json::Value& args) {
  if (const auto* command = std::get_if<alias::Command>(&target)) return call::run_command(ctx, command->id, args);
  // The switch has no default, so compilers can warn when a new enum value lacks a handler; a
  // value matching no case falls through to the error below.
  switch (std::get<alias::Composed>(target)) {
    case alias::Composed::ReadNote: return read_note(ctx, args);
    case alias::Composed::ListNotes: return list_notes(ctx, args);
    case alias::Composed::CreateNote: return create_note(ctx, args);
    case alias::Composed::WriteNote: return write_note(ctx, args);
    case alias::Composed::AppendNote: return append_note(ctx, args);
    case alias::Composed::PatchFrontmatter: return patch_frontmatter(ctx, args);
    case alias::Composed::NotesByTag: return notes_by_tag(ctx, args);
    case alias::Composed::ListCommands: return list_commands(ctx);
    case alias::Composed::RunCommand: return run_any(ctx, args);
  }
  return std::unexpected(ToolError::make("unknown_tool", "no such composed tool"));
}

}  // namespace mcp::calls::compose
