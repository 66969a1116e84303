// Derivation of a note's record from its parsed text. Pure and total: every
// text yields a record; safe to run on any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/model.hpp"

namespace markdown {
struct Document;
}

namespace vt::index::reading {

namespace parse {

inline constexpr std::size_t CONTEXT_CHARS = 240;

// Appends one link.
void push_link(model::NoteInfo& info, std::string_view target, std::optional<std::string_view> subpath,
               model::LinkKind kind, std::size_t start, std::size_t end);

// The record of a note from its validated path and its parsed text; `text`
// holds the same bytes as the document's text and is shared by the record,
// `tags` are the document's `all_tags()`.
model::NoteInfo build_record(std::string path, const markdown::Document& document,
                             std::shared_ptr<const std::string> text, const std::vector<std::string>& tags);
// Parses `text` and builds the record.
model::NoteInfo build_record(std::string path, std::string_view text);

}  // namespace parse

namespace yaml_value {

// Appends the trimmed alias unless empty or already present.
void push(std::string_view value, std::vector<std::string>& aliases);

}  // namespace yaml_value

}  // namespace vt::index::reading
