/*
 * Supplies the insert commands behind the `/` menu and the menu's own queries. Insert handlers
 * build text and a caret offset and answer them through `respond`; putting the text into a note is
 * left to the caller, and only `canvas_body` creates a file. `kSnippets` and `kCalloutKinds` feed
 * both `entries`, which lists the menu, and `specs`, which registers the commands, so their ids
 * agree. `pure_body` and `callout_kind_body` serve many ids each and ask the registry which one is
 * running.
 */
#include "builtin/slash_commands.hpp"

#include <sys/stat.h>

#include <array>

#include <fmt/format.h>

#include "convert.hpp"
#include "engine/registry.hpp"
#include "slash_kit/slash_menu.hpp"
#include "vault/daily.hpp"
#include "markdown/scanning/callouts.hpp"
#include "templates/expand.hpp"
#include "templates/format.hpp"
#include "text/unicode.hpp"

namespace engine::builtin::slash_commands {

using commands::Result;
using commands::Session;
using commands::Spec;
using error::CommandError;
using params::ParamKind;
using params::param;

namespace {

struct Snippet {
  std::string_view id, label, doc, icon;
  std::string_view keywords;  // split at `|`
  std::string_view insert;
  // A byte offset into `insert`. For the code block, 4 skips three backticks and the newline and
  // lands on the empty line between the fences; for `[[]]`, 2 lands between the brackets.
  std::size_t caret;
};

// `pure_body` searches by id and takes the first match, so ids must be unique. Change the array
// size together with the rows: unfilled rows would have empty ids.
constexpr std::array<Snippet, 12> kSnippets = {{
    {"slash.heading1", "Heading 1", "Inserts a level 1 heading", "#", "h1|title", "# ", 2},
    {"slash.heading2", "Heading 2", "Inserts a level 2 heading", "##", "h2", "## ", 3},
    {"slash.heading3", "Heading 3", "Inserts a level 3 heading", "###", "h3", "### ", 4},
    {"slash.bullet", "Bullet list", "Inserts a bullet item", "•", "list|ul|-", "- ", 2},
    {"slash.numbered", "Numbered list", "Inserts a numbered item", "1.", "list|ol", "1. ", 3},
    {"slash.task", "Task", "Inserts an unchecked task item", "[ ]", "todo|checkbox|to-do", "- [ ] ", 6},
    {"slash.quote", "Quote", "Inserts a block quote", ">", "blockquote", "> ", 2},
    {"slash.code", "Code block", "Inserts a fenced code block", "{}", "fence|block|snippet", "```\n\n```", 4},
    {"slash.divider", "Divider", "Inserts a horizontal rule", "---", "hr|rule|line", "---", 3},
    {"slash.link_note", "Link to note", "Inserts an empty wikilink, for the note picker", "[[", "wiki|internal", "[[]]",
     2},
    {"slash.embed_note", "Embed note", "Inserts an empty embed, for the note picker", "![[]]", "transclude|include",
     "![[]]", 3},
    {"slash.embed_image", "Embed image", "Inserts an empty image embed, for the image picker", "![[", "image|picture",
     "![[.png]]", 4},
}};

// In the order of the note model's callout kinds.
constexpr std::array<std::string_view, 13> kCalloutKinds = {"note",     "abstract", "info",    "todo",  "tip",
                                                            "success",  "question", "warning", "failure",
                                                            "danger",   "bug",      "example", "quote"};
// `callout_response` indexes the array by the enum value, so `Unknown` has to come right after the
// 13 known kinds. The assertion catches a differing count, but not two kinds in swapped order.
static_assert(kCalloutKinds.size() == static_cast<std::size_t>(markdown::scanning::callouts::CalloutKind::Name::Unknown));

constexpr std::string_view kCalloutPrefix = "slash.callout.";
constexpr std::size_t kCanvasNames = 128;
constexpr std::string_view kEmptyCanvas = R"({"nodes":[],"edges":[]})";

std::unexpected<CommandError> invalid(std::string message) {
  return std::unexpected(CommandError::make("invalid_params", message));
}
std::unexpected<CommandError> failed(const error::Error& e) { return std::unexpected(commands::command_error(e)); }

std::string callout_label(std::string_view kind) { return "Callout · " + slash_kit::slash::capitalise(kind); }

// Handlers receive only the session and the parameters, so the id has to come from the registry.
// When it reports no current command, the caller gets an `invalid_params` error.
std::expected<std::string, CommandError> running_id() {
  auto id = registry::current_command_id();
  if (!id) return invalid("the insert commands run through the registry");
  return std::move(*id);
}

// The optional integer `name`: the default when absent, else 0 to `maximum`.
std::expected<std::uint64_t, CommandError> bounded(const json::Value& params, std::string_view name,
                                                   std::uint64_t fallback, std::uint64_t maximum) {
  auto it = params.find(name);
  if (it == params.end()) return fallback;
  // Unsigned values are handled first, so one above the `int64_t` range is not squeezed through
  // the signed type. The maximum itself passes: with 100, 100 is taken and 101 refused.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > maximum) return invalid(fmt::format("`{}` is {}, more than {}", name, v, maximum));
    return v;
  }
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    // The sign is tested before the cast, because -1 as `std::uint64_t` is huge and would be
    // refused as too large instead of negative.
    if (v < 0) return invalid(fmt::format("`{}` is {}, it must be from 0 up", name, v));
    if (static_cast<std::uint64_t>(v) > maximum) return invalid(fmt::format("`{}` is {}, more than {}", name, v, maximum));
    return static_cast<std::uint64_t>(v);
  }
  return invalid(fmt::format("`{}` must be an integer", name));
}

// Now, at the optional `utc_offset_minutes` (0 when absent).
std::expected<templates::date::DateTime, CommandError> clock(const json::Value& params) {
  auto offset = vault::daily::optional_integer(params, "utc_offset_minutes", 0);
  if (!offset) return std::unexpected(offset.error());
  auto now = templates::date::DateTime::now_with_offset(*offset);
  if (!now) return failed(error::from_templates(std::move(now.error())));
  return *now;
}

// `stat` follows symbolic links, and any failure counts as free, not just a missing file. This is
// only a first look; `create_file` has the last word on the name.
bool taken(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Gives the insert commands their common shape. `writes` selects `commands::writable` over
// `commands::always`; only the canvas command passes true, because the others return text without
// changing the vault.
Spec insert_spec(std::string_view id, std::string_view label, std::string_view doc, Spec::Handler run,
                 std::vector<std::string> keywords, bool writes = false) {
  Spec spec = Spec::make(id, label, doc, writes ? &commands::writable<Session> : &commands::always<Session>, run);
  spec.menu_path = menu(label);
  spec.slash = true;
  spec.keywords = std::move(keywords);
  return spec;
}

// Builds a throwaway menu entry just for its keyword list, so a command's keywords are split
// exactly as those in `entries`.
std::vector<std::string> split_keywords(std::string_view joined) {
  return slash_kit::slash_menu::entry("", "", joined, "", std::nullopt).keywords;
}

}  // namespace

std::vector<std::string> menu(std::string_view label) { return {"Insert", std::string(label)}; }

// Both positions are byte offsets into `text`. Without a selection the key is left out, not set to
// null.
json::Value respond(std::string text, std::size_t cursor, std::optional<std::size_t> selection_end) {
  json::Value out = json::Value::object();
  out["cursor"] = cursor;
  if (selection_end) out["selection_end"] = *selection_end;
  out["text"] = std::move(text);
  return out;
}

Result callout_response(std::string_view kind) {
  using markdown::scanning::callouts::CalloutKind;
  const CalloutKind parsed = CalloutKind::from_str(kind);
  if (parsed.name == CalloutKind::Name::Unknown) {
    return invalid(fmt::format("`{}` is not one of the {} callout types", kind, kCalloutKinds.size()));
  }
  // The written name is taken from the table, not from `kind`, so the note gets the table's
  // spelling. The index is in range because `Unknown` was refused above.
  const std::string_view name = kCalloutKinds[static_cast<std::size_t>(parsed.name)];
  // The title starts after `> [!`, the name and `] `, so 6 bytes plus the name. For `note` that is
  // 10, and the selection ends at 15, covering the five letters of `Title` so that typing replaces
  // them.
  const std::size_t cursor = 6 + name.size();
  return commands::checked(respond(fmt::format("> [!{}] Title\n> ", name), cursor, cursor + 5));
}

// Entries with `std::nullopt` carry no fixed text; it comes from running the command of the same
// id, so ids here must match `specs`. The general `slash.callout` has no row, since each kind gets
// its own.
std::vector<slash_kit::slash::SlashEntry> entries() {
  using slash_kit::slash_menu::entry;
  std::vector<slash_kit::slash::SlashEntry> out;
  for (const auto& s : kSnippets) out.push_back(entry(s.id, s.label, s.keywords, s.icon, s.insert));
  for (auto kind : kCalloutKinds) {
    out.push_back(entry(fmt::format("{}{}", kCalloutPrefix, kind), callout_label(kind),
                        fmt::format("admonition|{}", kind), "!", std::nullopt));
  }
  out.push_back(entry("slash.table", "Table", "grid|spreadsheet", "| |", std::nullopt));
  out.push_back(entry("slash.date", "Today's date", "today|now|calendar", "@", std::nullopt));
  out.push_back(entry("slash.template", "Template", "tpl|expand|paste", "≡", std::nullopt));
  out.push_back(entry("slash.canvas", "New canvas", "board|whiteboard|new file", "▦", std::nullopt));
  return out;
}

Result pure_body(Session&, const json::Value&) {
  auto id = running_id();
  if (!id) return std::unexpected(id.error());
  for (const auto& s : kSnippets) {
    if (s.id == *id) return commands::checked(respond(std::string(s.insert), s.caret));
  }
  return invalid(fmt::format("`{}` does not insert a fixed snippet", *id));
}

Result table_body(Session&, const json::Value& params) {
  auto rows = bounded(params, "rows", 2, 100);
  if (!rows) return std::unexpected(rows.error());
  auto cols = bounded(params, "cols", 3, 10);
  if (!cols) return std::unexpected(cols.error());
  // `bounded` lets 0 through, so zero columns must be refused here. Zero rows is allowed and
  // leaves the header and delimiter rows.
  if (*cols == 0) return invalid("`cols` is 0, but a table needs at least one column");
  std::string text;
  for (std::uint64_t c = 0; c < *cols; ++c) text += fmt::format("| {} ", static_cast<char>('A' + c));
  text += "|\n";
  for (std::uint64_t c = 0; c < *cols; ++c) text += "| --- ";
  text += "|\n";
  for (std::uint64_t r = 0; r < *rows; ++r) {
    for (std::uint64_t c = 0; c < *cols; ++c) text += "|  ";
    text += "|\n";
  }
  // The header row takes 4 bytes per column plus 2, the delimiter row 6 per column plus 2, and the
  // first cell begins 2 bytes later. With 3 columns that is 14 + 20 + 2 = 36. Without body rows
  // the caret goes to the end, here 34.
  const std::size_t cursor = *rows > 0 ? 10 * *cols + 6 : text.size();
  return commands::checked(respond(std::move(text), cursor));
}

// A `kind` that is missing or not a string gives a `note` callout, but an unknown string is an
// error from `callout_response`.
Result callout_body(Session&, const json::Value& params) {
  auto it = params.find("kind");
  if (it != params.end() && it->is_string()) return callout_response(it->get<std::string>());
  return callout_response("note");
}

Result callout_kind_body(Session&, const json::Value&) {
  auto id = running_id();
  if (!id) return std::unexpected(id.error());
  if (!id->starts_with(kCalloutPrefix) || id->size() == kCalloutPrefix.size()) {
    return invalid(fmt::format("`{}` is not a callout command", *id));
  }
  return callout_response(std::string_view(*id).substr(kCalloutPrefix.size()));
}

Result date_body(Session& s, const json::Value& params) {
  auto now = clock(params);
  if (!now) return std::unexpected(now.error());
  std::string text = templates::format::format(*now, s.config.daily_format);
  // Measured before the move; inside the call expression the size could be read from an already
  // emptied string.
  const std::size_t cursor = text.size();
  return commands::checked(respond(std::move(text), cursor));
}

// The template is found and read before the clock parameter is looked at, so a missing template is
// reported ahead of a bad offset.
Result template_body(Session& s, const json::Value& params) {
  auto name = commands::text_param(params, "name");
  if (!name) return std::unexpected(name.error());
  auto path = s.note_path(*name);
  if (!path) return failed(path.error());
  auto tmpl = s.read_text(*path);
  if (!tmpl) return failed(tmpl.error());
  auto now = clock(params);
  if (!now) return std::unexpected(now.error());
  std::string text = templates::expand::expand(*tmpl, {std::string(vault::daily::file_stem(*path)), *now});
  const std::size_t cursor = text.size();
  return commands::checked(respond(std::move(text), cursor));
}

// Tries `Untitled.canvas`, then `Untitled 1.canvas`, `Untitled 2.canvas` and so on until one is
// free. The file exists before the embed is returned, so the embed has a target.
Result canvas_body(Session& s, const json::Value&) {
  for (std::size_t n = 0; n <= kCanvasNames; ++n) {
    const std::string name = n == 0 ? std::string("Untitled.canvas") : fmt::format("Untitled {}.canvas", n);
    auto resolved = s.vault.resolve(name);
    if (!resolved) return failed(error::from_vault(std::move(resolved.error())));
    if (taken(*resolved)) continue;
    // Published without replacing: a name taken since the look moves on.
    if (auto created = s.create_file(name, kEmptyCanvas); !created) {
      // Only `Exists` leads on to the next number; other failures end the search and are returned.
      if (created.error().kind == error::Kind::Exists) continue;
      return failed(created.error());
    }
    std::string text = fmt::format("![[{}]]", name);
    const std::size_t cursor = text.size();
    return commands::checked(respond(std::move(text), cursor));
  }
  return std::unexpected(CommandError::make(
      "exists", fmt::format("the vault already holds {} `Untitled*.canvas` files", kCanvasNames)));
}

// Inside a code fence the answer is still a success, with an empty `entries` array, so callers
// need no special case.
Result list_body(Session&, const json::Value& params) {
  json::Value listed = json::Value::array();
  auto fence = params.find("in_code_fence");
  const bool in_fence = fence != params.end() && fence->is_boolean() && fence->get<bool>();
  if (!in_fence) {
    std::optional<std::string> query;
    if (auto q = params.find("query"); q != params.end() && q->is_string()) query = q->get<std::string>();
    for (const auto& e : slash_kit::slash::filter_entries(entries(), query)) {
      json::Value one = json::Value::object();
      one["icon"] = e.icon;
      one["id"] = e.id;
      if (e.insert) one["insert"] = *e.insert;
      one["keywords"] = e.keywords;
      one["label"] = e.label;
      listed.push_back(std::move(one));
    }
  }
  json::Value out = json::Value::object();
  out["entries"] = std::move(listed);
  return commands::checked(std::move(out));
}

// `col` counts bytes, not characters: in the UTF-8 line `é /` the slash is at 3, as `é` takes two
// bytes.
Result trigger_body(Session&, const json::Value& params) {
  auto line = commands::text_param(params, "line");
  if (!line) return std::unexpected(line.error());
  auto col = commands::offset_param(params, "col");
  if (!col) return std::unexpected(col.error());
  json::Value out = json::Value::object();
  out["ok"] = slash_kit::slash::trigger_ok(*line, static_cast<std::size_t>(*col));
  return commands::checked(std::move(out));
}

std::vector<Spec> specs() {
  std::vector<Spec> out;
  for (const auto& s : kSnippets) out.push_back(insert_spec(s.id, s.label, s.doc, pure_body, split_keywords(s.keywords)));
  Spec table = insert_spec("slash.table", "Table", "Inserts a markdown table (2 body rows and 3 columns by default)",
                           table_body, {"grid", "spreadsheet"});
  table.params = {param("rows", ParamKind::Integer, false, "body rows, 2 by default, 0 to 100"),
                  param("cols", ParamKind::Integer, false, "columns, 3 by default, 1 to 10")};
  out.push_back(std::move(table));
  Spec callout = insert_spec("slash.callout", "Callout",
                             fmt::format("Inserts a callout of any of the {} callout types", kCalloutKinds.size()),
                             callout_body, {"admonition"});
  callout.params = {param("kind", ParamKind::String, false,
                          "note, abstract, info, todo, tip, success, question, warning, failure, danger, bug, "
                          "example or quote; note by default")};
  out.push_back(std::move(callout));
  // `callout_kind_body` ignores its parameters, so the id built here is the only carrier of the
  // kind.
  for (auto kind : kCalloutKinds) {
    out.push_back(insert_spec(fmt::format("{}{}", kCalloutPrefix, kind), callout_label(kind),
                              fmt::format("Inserts a `{}` callout", kind), callout_kind_body,
                              {std::string(kind), "admonition"}));
  }
  Spec date = insert_spec("slash.date", "Today's date", "Inserts today's date in the configured daily-note format",
                          date_body, {"today", "now", "calendar"});
  date.params = {param("utc_offset_minutes", ParamKind::Integer, false,
                       "UTC offset for today, minutes east of Greenwich, 0 by default")};
  out.push_back(std::move(date));
  Spec tmpl = insert_spec("slash.template", "Template", "Inserts an expanded template note as text (see template.list)",
                          template_body, {"tpl", "expand", "paste"});
  tmpl.params = {param("name", ParamKind::String, true, "vault path of the template note"),
                 param("utc_offset_minutes", ParamKind::Integer, false,
                       "UTC offset for the {{date}} and {{time}} variables, 0 by default")};
  out.push_back(std::move(tmpl));
  out.push_back(insert_spec("slash.canvas", "New canvas", "Creates an empty canvas and returns the embed to insert",
                            canvas_body, {"board", "whiteboard", "new file"}, true));
  // Made without `insert_spec`, as `slash.trigger_ok` is below: both answer questions about the
  // menu, so they get no `Insert` path and do not set `slash`.
  Spec list = Spec::make("slash.list", "Slash entries", "The slash-menu entries for a query, ordered best match first",
                         commands::always<Session>, list_body);
  list.params = {param("query", ParamKind::String, false, "what the user typed after the `/`"),
                 param("in_code_fence", ParamKind::Bool, false,
                       "true while the caret sits inside a code fence: the list is empty")};
  out.push_back(std::move(list));
  Spec trigger = Spec::make("slash.trigger_ok", "Slash trigger", "Whether a `/` at this position opens the menu",
                            commands::always<Session>, trigger_body);
  trigger.params = {param("line", ParamKind::String, true, "the text of the current line"),
                    param("col", ParamKind::Integer, true, "byte offset of the `/` in the line")};
  out.push_back(std::move(trigger));
  return out;
}

}  // namespace engine::builtin::slash_commands
