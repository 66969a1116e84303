// Typed frontmatter properties: listing a note's entries with their types,
// and setting, removing and renaming one entry.
//
// Types come from the caller, else from `.obsidian/types.json` (read on
// every use, never written), else from the value. A value is checked
// against its type before anything is written. Edits change only the
// frontmatter block; with the note open in an edit buffer they are one
// undoable buffer step and the file is left alone until the buffer is saved.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "json/json.hpp"
#include "markdown/error.hpp"
#include "markdown/frontmatter.hpp"
#include "markdown/props.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::vault::properties {

using PropType = markdown::frontmatter::frontmatter_edit::value::PropType;
using PropValue = markdown::frontmatter::frontmatter_edit::value::PropValue;
using Edit = std::function<std::expected<std::string, markdown::error::Error>(std::string_view)>;

inline constexpr std::string_view kTypesFile = ".obsidian/types.json";

struct Property {
  std::string key;
  std::string_view name;  // "text", "number", ..., "list", "tags", "aliases"
  json::Value value;
  std::string raw;
};

struct Listing {
  std::vector<Property> properties;
  bool has_frontmatter = false;
};

// The note as stored (an open buffer is not consulted).
std::expected<Listing, error::CommandError> list_properties(const session::Session& s, std::string_view path);
// Empty when the file is missing or unreadable.
std::map<std::string, PropType> property_types(const session::Session& s);

json::Value value_json(const markdown::frontmatter::yaml::Value& v);
// `invalid_value` when the JSON value does not fit the type.
std::expected<PropValue, error::CommandError> build_for_type(PropType type, const json::Value& value);
// Dates and date-times must name real days.
std::expected<void, error::CommandError> validate(const PropValue& value, PropType type);
// The texts of an array; the first item that is no string fails through
// `fail` with "a list item must be a string, found {}".
std::expected<std::vector<std::string>, error::CommandError> text_items(
    const json::Value& array, const std::function<error::CommandError(std::string)>& fail);

// Runs `edit` on the note's current text (its buffer's when open) and stores
// the result; false when nothing changed.
std::expected<bool, error::CommandError> apply_text(session::Session& s, std::string_view path, const Edit& edit);
std::expected<bool, error::CommandError> set(session::Session& s, std::string_view path, std::string_view key,
                                             std::string_view rendered);
std::expected<bool, error::CommandError> remove(session::Session& s, std::string_view path, std::string_view key);
std::expected<bool, error::CommandError> rename(session::Session& s, std::string_view path, std::string_view from,
                                                std::string_view to);

}  // namespace engine::vault::properties
