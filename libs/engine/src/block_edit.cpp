/*
 * Turns JSON command parameters into an edit of one block of a note and answers in JSON. The
 * editing handlers parse what is special to them, then go through `edit_block`, which finds the
 * note, reads its text, runs a text-to-text edit and commits the result; `list` shares just the
 * lookup and the read. Nothing is kept between calls: a block is named by its index in the current
 * text, so an index goes stale once an edit adds, removes or moves blocks before it.
 */
#include "block_edit.hpp"

#include <charconv>

#include <fmt/format.h>

#include "blocks/convert.hpp"
#include "blocks/json.hpp"
#include "blocks/ops.hpp"
#include "blocks/parse.hpp"
#include "text/ascii.hpp"

namespace engine::block_edit {

using commands::Result;
using commands::Session;
using error::CommandError;
using params::ParamKind;
using params::param;

namespace {

// Returns `std::unexpected` rather than `Result`, so the same helper serves functions whose
// success value is a string, an index or a target.
std::unexpected<CommandError> invalid(std::string message) {
  return std::unexpected(CommandError::make("invalid_params", message));
}
std::unexpected<CommandError> failed(const error::Error& e) { return std::unexpected(commands::command_error(e)); }
// An edit that the block code refuses is reported under `invalid_params`; engine errors get their
// code from `command_error` in `failed`.
std::unexpected<CommandError> refused(const blocks::Error& e) { return invalid(e.message()); }

// The `path` parameter as a trimmed note path inside the vault.
std::expected<std::string, CommandError> note(const Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  auto checked = s.note_path(*path);
  if (!checked) return failed(checked.error());
  return std::move(*checked);
}

std::expected<std::size_t, CommandError> index_param(const json::Value& params) {
  auto it = params.find("index");
  if (it != params.end()) {
    // Parsed JSON stores 3 as unsigned, but a value built in code from a signed integer is stored
    // as signed, so both forms are accepted. -1, 2.0 and "2" fall through to the error, as does a
    // missing index.
    if (it->is_number_unsigned()) return static_cast<std::size_t>(it->get<std::uint64_t>());
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::size_t>(it->get<std::int64_t>());
  }
  return invalid("`index` must be an integer from 0 up");
}

json::Value range_json(blocks::Range r) {
  json::Value out = json::Value::object();
  out["end"] = r.end;
  out["start"] = r.start;
  return out;
}

json::Value kind_json(const blocks::BlockKind& kind) {
  // `std::visit` needs an overload for every alternative, so a block kind added to the variant
  // must get one here. Kinds with data become a one-key object, such as {"Heading":2} or
  // {"TaskItem":{"checked":true}}; the rest become a bare string, so a reader of the answer must
  // accept both shapes.
  struct Write {
    json::Value operator()(const blocks::kind::Heading& h) const { return {{"Heading", h.level}}; }
    json::Value operator()(const blocks::kind::TaskItem& t) const { return {{"TaskItem", {{"checked", t.checked}}}}; }
    json::Value operator()(const blocks::kind::ListItem& l) const { return {{"ListItem", {{"ordered", l.ordered}}}}; }
    json::Value operator()(const blocks::kind::Paragraph&) const { return "Paragraph"; }
    json::Value operator()(const blocks::kind::Quote&) const { return "Quote"; }
    json::Value operator()(const blocks::kind::Callout&) const { return "Callout"; }
    json::Value operator()(const blocks::kind::Table&) const { return "Table"; }
    json::Value operator()(const blocks::kind::CodeFence&) const { return "CodeFence"; }
    json::Value operator()(const blocks::kind::Divider&) const { return "Divider"; }
    json::Value operator()(const blocks::kind::Frontmatter&) const { return "Frontmatter"; }
    json::Value operator()(const blocks::kind::Embed&) const { return "Embed"; }
  };
  return std::visit(Write{}, kind);
}

// A callout kind becomes the text inside `[!` and `]` on a line of its own:
// a line break, a `]` or another control character there would write
// further lines into the note.
bool safe_callout_kind(std::string_view kind) {
  return kind.find(']') == std::string_view::npos && !text::has_control(kind);
}

std::expected<blocks::convert::Target, CommandError> parse_target(std::string_view t) {
  namespace target = blocks::convert::target;
  const auto unknown = [&] { return invalid(fmt::format("unknown target `{}`", t)); };
  // The kind is free text after the 8 bytes of `callout:`, so this form is matched by prefix and
  // the fixed words below by equality.
  if (t.starts_with("callout:")) {
    const std::string_view kind = t.substr(8);
    if (!safe_callout_kind(kind)) return unknown();
    return target::Callout{std::string(kind)};
  }
  if (t == "task") return target::Task{};
  if (t == "quote") return target::Quote{};
  if (t == "bullet") return target::Bullet{};
  if (t == "numbered") return target::Numbered{};
  if (t == "paragraph") return target::Paragraph{};
  if (t.starts_with("heading")) {
    // `heading2` and `heading+2` both leave `2` here; a bare `heading` leaves nothing and fails
    // the digit check below.
    std::string_view rest = t.substr(7);
    if (rest.starts_with('+')) rest.remove_prefix(1);
    unsigned level = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), level);
    const bool digits_only = !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
    // The whole rest must be digits that fit: `heading2x`, `heading-1`, `heading300` and a number
    // too large for `unsigned` stop here. `heading0` and `heading7` get past this test and are
    // refused by the range check, so the cast to 8 bits below loses nothing.
    if (!digits_only || ec != std::errc() || end != rest.data() + rest.size() || level > 255) {
      return invalid("`heading` needs a level, e.g. `heading2`");
    }
    if (level < 1 || level > 6) return invalid("heading level must be 1 to 6");
    return target::Heading{static_cast<std::uint8_t>(level)};
  }
  return unknown();
}

Result edited(const std::string& path, std::size_t caret, bool changed) {
  json::Value out = json::Value::object();
  out["caret"] = caret;
  out["changed"] = changed;
  out["path"] = path;
  return commands::checked(std::move(out));
}

// The shared steps of every editing command: note, index, current text,
// the edit, the commit.
template <typename Edit>
Result edit_block(Session& s, const json::Value& params, Edit edit) {
  auto path = note(s, params);
  if (!path) return std::unexpected(path.error());
  // The index is not compared with the number of blocks here; the edit receives it together with
  // the text and can refuse it.
  auto index = index_param(params);
  if (!index) return std::unexpected(index.error());
  auto text = s.lint_text(*path);
  if (!text) return failed(text.error());
  // The edit gets a view of `text`, which stays alive until this function returns, and hands back
  // a whole new text and a caret. The commit comes last, so a refused edit leaves the note as it
  // was.
  std::expected<blocks::Edited, blocks::Error> e = edit(*text, *index);
  if (!e) return refused(e.error());
  auto changed = s.lint_commit(*path, e->text);
  if (!changed) return failed(changed.error());
  return edited(*path, e->caret, *changed);
}

// Capturing by reference works because `edit_block` calls the lambda before it returns and does
// not keep it.
Result json_block(Session& s, const json::Value& params, blocks::json::Transform transform) {
  return edit_block(s, params, [&](std::string_view text, std::size_t index) {
    return blocks::json::rewrite(text, index, transform);
  });
}

}  // namespace

Result list(Session& s, const json::Value& params) {
  auto path = note(s, params);
  if (!path) return std::unexpected(path.error());
  auto text = s.lint_text(*path);
  if (!text) return failed(text.error());
  json::Value all = json::Value::array();
  // The position in this array is the `index` that the editing commands take, so blocks must be
  // pushed in the order the parser returns them.
  for (const auto& b : blocks::parse::parse_blocks(*text)) {
    json::Value one = json::Value::object();
    one["kind"] = kind_json(b.kind);
    one["range"] = range_json(b.range);
    one["text_range"] = range_json(b.text_range);
    all.push_back(std::move(one));
  }
  json::Value out = json::Value::object();
  out["blocks"] = std::move(all);
  out["path"] = *path;
  return commands::checked(std::move(out));
}

Result move_it(Session& s, const json::Value& params) {
  // The direction is parsed before the note is looked up, so a bad direction is the error reported
  // even when `path` is wrong too.
  auto direction = commands::text_param(params, "direction");
  if (!direction) return std::unexpected(direction.error());
  blocks::ops::Direction d;
  if (*direction == "up") d = blocks::ops::Direction::Up;
  else if (*direction == "down") d = blocks::ops::Direction::Down;
  else return invalid(fmt::format("`direction` is `up` or `down`, not `{}`", *direction));
  return edit_block(s, params, [d](std::string_view text, std::size_t index) {
    return blocks::ops::move_block(text, index, d);
  });
}

Result duplicate(Session& s, const json::Value& params) {
  return edit_block(s, params, blocks::ops::duplicate_block);
}

Result delete_it(Session& s, const json::Value& params) { return edit_block(s, params, blocks::ops::delete_block); }

Result turn(Session& s, const json::Value& params) {
  auto text = commands::text_param(params, "target");
  if (!text) return std::unexpected(text.error());
  // Parsed first, so an unknown target fails before the note is read.
  auto target = parse_target(*text);
  if (!target) return std::unexpected(target.error());
  return edit_block(s, params, [&](std::string_view note_text, std::size_t index) {
    return blocks::convert::turn_into(note_text, index, *target);
  });
}

Result format_json(Session& s, const json::Value& params) { return json_block(s, params, blocks::json::format_json); }
Result minify_json(Session& s, const json::Value& params) { return json_block(s, params, blocks::json::minify_json); }

std::vector<commands::Spec> specs() {
  using commands::Spec;
  const auto path = [] { return param("path", ParamKind::String, true, "note path"); };
  const auto index = [] { return param("index", ParamKind::Integer, true, "block index from `block.list`, from 0"); };
  // Fills in the arguments that are the same for the whole area; `writes` is false just for
  // `block.list`, the one handler that doesn't commit.
  const auto make = [](std::string_view id, std::string_view label, std::string_view doc, bool writes,
                       Spec::Handler run, std::vector<params::ParamSpec> ps) {
    return commands::declare(id, label, {}, std::nullopt, writes, doc, std::move(ps), run);
  };
  std::vector<Spec> out;
  out.push_back(make("block.list", "List blocks", "The top-level blocks of a note: kind and byte range", false, list,
                     {path()}));
  out.push_back(make("block.move", "Move block", "Swaps a block with its neighbour as one undoable edit", true,
                     move_it, {path(), index(), param("direction", ParamKind::String, true, "`up` or `down`")}));
  out.push_back(make("block.duplicate", "Duplicate block", "Copies a block right below itself", true, duplicate,
                     {path(), index()}));
  out.push_back(make("block.delete", "Delete block", "Removes a block", true, delete_it, {path(), index()}));
  out.push_back(make("block.turn_into", "Turn block into", "Changes the type of a block and keeps its text", true, turn,
                     {path(), index(),
                      param("target", ParamKind::String, true,
                            "`paragraph`, `heading1` to `heading6`, `quote`, `task`, `bullet`, `numbered` or "
                            "`callout:<kind>`")}));
  out.push_back(make("json.format_block", "Format JSON block",
                     "Pretty-prints the JSON in a code block as one undoable edit", true, format_json, {path(), index()}));
  out.push_back(make("json.minify_block", "Minify JSON block",
                     "Removes the spaces of the JSON in a code block as one undoable edit", true, minify_json,
                     {path(), index()}));
  return out;
}

}  // namespace engine::block_edit
