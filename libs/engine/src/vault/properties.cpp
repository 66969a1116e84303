/*
 * Lists and edits the frontmatter entries of a note and converts values between JSON, YAML and
 * typed properties. Listing reads the stored note, takes declared types where there are some and
 * infers the rest. The three edits share one path: each passes a text-to-text function to
 * `apply_text`, which picks buffer or file, runs it and stores a changed result. Building and
 * checking a typed value are separate steps that the edits do not call, so a caller runs them
 * before `set`.
 */
#include "vault/properties.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "commands/toolkit.hpp"
#include "engine/params.hpp"
#include "engine/vault/session.hpp"
#include "markdown/frontmatter_edit.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::vault::properties {

using error::CommandError;
using session::Session;
namespace fm = markdown::frontmatter;
namespace value = markdown::frontmatter::frontmatter_edit::value;

namespace {

CommandError invalid_value(std::string message) { return CommandError::make("invalid_value", message); }

std::string_view kind_word(const json::Value& v) { return params::value_kind_word(v); }

// Falls back to the word for the value's kind when it cannot be written as JSON, so an error
// message can still be formed.
std::string compact(const json::Value& v) {
  auto w = json::write_compact(v);
  return w ? std::move(*w) : std::string(kind_word(v));
}

// A decimal floating-point number with an optional sign, fraction and
// exponent; nothing else, and only finite values.
std::optional<double> read_number(std::string_view s) {
  s = text::trim(s);
  std::string_view digits = s;
  // `std::from_chars` does not accept a leading plus, so it is removed here. A second sign is
  // refused, as "+-5" would otherwise be read as -5.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-') || digits.starts_with('+')) return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  // Keeps out words such as "inf" and "nan", which `std::from_chars` would accept.
  for (char c : digits) {
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+';
    if (!ok) return std::nullopt;
  }
  double x = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), x,
                                         std::chars_format::general);
  // The whole text must be consumed: "1.5.2" stops after "1.5" and is refused. "1e999" fails as
  // out of range.
  if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

CommandError from_markdown(const markdown::error::Error& e) {
  using K = markdown::error::Error::Kind;
  switch (e.kind) {
    case K::NoFrontmatter: return CommandError::make("no_frontmatter", e.message());
    case K::BadRange:
    case K::NotCharBoundary: return CommandError::make("invalid_path", e.message());
    case K::BadKey:
    case K::BadValue: break;
  }
  return CommandError::make("invalid_value", e.message());
}

}  // namespace

std::map<std::string, PropType> property_types(const Session& s) {
  auto text = s.vault.read(kTypesFile);
  // A file that is not UTF-8 is treated like a missing one, so listing goes on with inferred types
  // instead of failing.
  if (!text || !text::is_utf8(*text)) return {};
  return fm::frontmatter_edit::types_json::parse_types_json(*text);
}

// Dates and raw entries become strings and lists are converted item by item. A number that is not
// finite becomes null, because JSON cannot express it, and so does a value of no kind handled
// here.
json::Value value_json(const fm::yaml::Value& v) {
  using Y = fm::yaml::Value;
  if (auto* t = v.get_if<Y::Text>()) return t->text;
  if (auto* b = v.get_if<Y::Bool>()) return b->value;
  if (auto* n = v.get_if<Y::Number>()) return std::isfinite(n->value) ? json::Value(n->value) : json::Value(nullptr);
  if (auto* d = v.get_if<Y::Date>()) return d->text;
  if (auto* l = v.get_if<Y::List>()) {
    json::Value items = json::Value::array();
    for (const auto& item : l->items) items.push_back(value_json(item));
    return items;
  }
  if (auto* r = v.get_if<Y::Raw>()) return r->text;
  return nullptr;
}

std::expected<Listing, CommandError> list_properties(const Session& s, std::string_view path) {
  auto note = s.note_path(path);
  if (!note) return std::unexpected(commands::command_error(note.error()));
  auto text = s.read_text(*note);
  if (!text) return std::unexpected(commands::command_error(text.error()));
  const auto declared = property_types(s);
  Listing out;
  auto located = fm::yaml::locate(*text);
  // A note without frontmatter is a success with `has_frontmatter` false, which tells it apart
  // from one whose block has no entries.
  if (!located) return out;
  out.has_frontmatter = true;
  const std::string_view body = std::string_view(*text).substr(located->body.start, located->body.end - located->body.start);
  for (auto& entry : fm::yaml::parse_yaml(body)) {
    PropType type;
    // A declared type wins even when the value does not fit it; nothing is validated while
    // listing. The type must be settled before the entry's key is moved out below.
    if (auto it = declared.find(entry.key); it != declared.end()) {
      type = it->second;
    } else {
      type = value::infer_type(entry.key, value::from_yaml_value(entry.value));
    }
    out.properties.push_back(
        {std::move(entry.key), value::type_name(type), value_json(entry.value), std::move(entry.raw)});
  }
  return out;
}

// An empty array gives an empty list. The caller supplies `fail` and so decides which error a bad
// item becomes.
std::expected<std::vector<std::string>, CommandError> text_items(
    const json::Value& array, const std::function<CommandError(std::string)>& fail) {
  std::vector<std::string> items;
  for (const auto& item : array) {
    if (!item.is_string()) return std::unexpected(fail(fmt::format("a list item must be a string, found {}", kind_word(item))));
    items.push_back(item.get<std::string>());
  }
  return items;
}

// Checks the JSON kind and, for numbers, finiteness. Date texts are passed on unchecked, so
// `validate` has to follow for them.
std::expected<PropValue, CommandError> build_for_type(PropType type, const json::Value& v) {
  const auto found = [&](std::string_view what) {
    return std::unexpected(
        invalid_value(fmt::format("a {} property needs {}, found {}", value::type_name(type), what, kind_word(v))));
  };
  switch (type) {
    case PropType::Text:
      if (!v.is_string()) return found("a string");
      return PropValue::text(v.get<std::string>());
    case PropType::Number:
      // Numbers may arrive as text: "1e3" gives 1000, while "12px" is refused.
      if (v.is_string()) {
        auto x = read_number(v.get_ref<const std::string&>());
        if (!x) return std::unexpected(invalid_value(fmt::format("`{}` is not a number", v.get_ref<const std::string&>())));
        return PropValue::number(*x);
      }
      if (v.is_number()) {
        const double x = v.get<double>();
        // A number that is not finite falls through to the error below.
        if (std::isfinite(x)) return PropValue::number(x);
      }
      return std::unexpected(invalid_value(fmt::format("a number property needs a finite number, found {}", compact(v))));
    case PropType::Checkbox:
      if (!v.is_boolean()) return found("a boolean");
      return PropValue::checkbox(v.get<bool>());
    case PropType::Date:
      if (!v.is_string()) return found("a string");
      return PropValue::date(v.get<std::string>());
    case PropType::DateTime:
      if (!v.is_string()) return found("a string");
      return PropValue::date_time(v.get<std::string>());
    case PropType::List:
    case PropType::Tags:
    case PropType::Aliases: {
      // A lone string becomes a list of one item and is not split, so "a, b" stays a single item.
      if (v.is_string()) return PropValue::list({v.get<std::string>()});
      if (!v.is_array()) {
        return std::unexpected(
            invalid_value(fmt::format("a list property needs an array of strings or a string, found {}", kind_word(v))));
      }
      auto items = text_items(v, invalid_value);
      if (!items) return std::unexpected(items.error());
      return PropValue::list(std::move(*items));
    }
  }
  return found("a value");
}

// Acts when both the type and the value are a date, or both a date-time; other combinations pass
// without a check. "2023-02-29" is refused, as 2023 has no such day.
std::expected<void, CommandError> validate(const PropValue& v, PropType type) {
  namespace cal = fm::frontmatter_edit::calendar;
  if (type == PropType::Date) {
    if (auto* d = v.get_if<PropValue::Date>(); d && !cal::is_calendar_date(d->text)) {
      return std::unexpected(invalid_value(fmt::format("`{}` is not a real calendar date", d->text)));
    }
  }
  if (type == PropType::DateTime) {
    if (auto* d = v.get_if<PropValue::DateTime>(); d && !cal::is_datetime(d->text)) {
      return std::unexpected(invalid_value(fmt::format("`{}` is not a real calendar date", d->text)));
    }
  }
  return {};
}

// `edit` gets the whole text and must leave everything after the frontmatter alone. With an open
// buffer just the block is carried over, so a change further down would be lost.
std::expected<bool, CommandError> apply_text(Session& s, std::string_view path, const Edit& edit) {
  auto note = s.note_path(path);
  if (!note) return std::unexpected(commands::command_error(note.error()));
  const buffers::Buffer* open = s.buffer(*note);
  std::string old_text;
  if (open) {
    old_text = open->text;
  } else {
    auto read = s.read_text(*note);
    if (!read) return std::unexpected(commands::command_error(read.error()));
    old_text = std::move(*read);
  }
  auto new_text = edit(old_text);
  if (!new_text) return std::unexpected(from_markdown(new_text.error()));
  // Returning here avoids an empty undo step in a buffer and a needless write to the file.
  if (*new_text == old_text) return false;
  if (open) {
    const auto old_block = fm::yaml::locate(old_text);
    const auto new_block = fm::yaml::locate(*new_text);
    // A missing block counts as ending at 0. If the old block ends at 20 and the new one at 28,
    // bytes 0..20 give way to the first 28 bytes of the new text. With no old block this inserts
    // at the top, and with no new block it deletes the old one.
    const std::size_t old_end = old_block ? old_block->block.end : 0;
    const std::size_t new_end = new_block ? new_block->block.end : 0;
    if (new_end > new_text->size() || !text::is_char_boundary(*new_text, new_end)) {
      return std::unexpected(CommandError::make("invalid_range", "the new frontmatter does not fit"));
    }
    auto buffer = s.buffer_mut(*note);
    if (!buffer) return std::unexpected(commands::command_error(buffer.error()));
    if (auto applied = (*buffer)->apply(0, old_end, std::string_view(*new_text).substr(0, new_end)); !applied) {
      return std::unexpected(commands::command_error(applied.error()));
    }
    return true;
  }
  if (auto written = s.write_note(*note, *new_text); !written) {
    return std::unexpected(commands::command_error(written.error()));
  }
  return true;
}

// `rendered` is handed on as given, so it must already be in its frontmatter form.
std::expected<bool, CommandError> set(Session& s, std::string_view path, std::string_view key,
                                      std::string_view rendered) {
  return apply_text(s, path, [&](std::string_view text) { return fm::frontmatter_edit::set_key(text, key, rendered); });
}

std::expected<bool, CommandError> remove(Session& s, std::string_view path, std::string_view key) {
  return apply_text(s, path, [&](std::string_view text) -> std::expected<std::string, markdown::error::Error> {
    // Returning the text unchanged makes `apply_text` report false, so removing a key from a note
    // without frontmatter is no error.
    if (!fm::yaml::locate(text)) return std::string(text);
    return fm::frontmatter_edit::remove_key(text, key);
  });
}

// Has no such shortcut: an error from `rename_key` reaches the caller through `from_markdown`.
std::expected<bool, CommandError> rename(Session& s, std::string_view path, std::string_view from,
                                         std::string_view to) {
  return apply_text(s, path,
                    [&](std::string_view text) { return fm::frontmatter_edit::rename_key(text, from, to); });
}

}  // namespace engine::vault::properties
