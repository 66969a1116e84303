// Edits of a note's frontmatter, one key at a time, in place.
//
// The block is never re-serialised: an edit replaces, inserts or deletes the
// whole lines of one entry and returns a new note text in which every other
// byte (fences, other entries, comments, line endings, the note's body) is
// unchanged. Only the first entry with a key is touched. The caller's text is
// never modified; a failed edit returns an error and nothing else. Keys are
// 1 to 1 MiB bytes, values at most 1 MiB, both single lines.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "markdown/error.hpp"
#include "markdown/frontmatter.hpp"

namespace markdown::frontmatter {

namespace frontmatter_edit {

inline constexpr std::size_t kMaxKeyBytes = 1048576;
inline constexpr std::size_t kMaxValueBytes = 1048576;

// BadKey unless the key is one line of 1..=1 MiB bytes that reads back as
// itself from a `key: value` line (no colon, no surrounding whitespace, no
// leading YAML punctuation).
std::expected<void, error::Error> check_key(std::string_view key);

// Sets `key` to the value text written verbatim, replacing the entry's lines
// or appending a line before the closing fence; a note without a block gets
// a new one in front. BadKey, or BadValue carrying the value's length.
std::expected<std::string, error::Error> set_key(std::string_view note, std::string_view key,
                                                 std::string_view value);

// The note without the key's entry; unchanged when there is no block or no
// such key.
std::string remove_key(std::string_view note, std::string_view key);

// Replaces the key name before the colon of the entry's line, keeping the
// rest; unchanged when there is no block or no such key. BadKey for `to`.
std::expected<std::string, error::Error> rename_key(std::string_view note, std::string_view from,
                                                    std::string_view to);

// The text after the colon, trimmed; when that is empty, the entry's
// indented lines without their leading whitespace, joined by line feeds.
std::optional<std::string> value_raw(std::string_view note, std::string_view key);

}  // namespace frontmatter_edit

namespace yaml {

// The line-level edits beneath the ones above; NoFrontmatter without a block.
std::expected<std::string, error::Error> edit_key(std::string_view note, std::string_view key,
                                                  std::string_view value);
std::expected<std::string, error::Error> remove_key(std::string_view note, std::string_view key);

// `text` with the bytes of `range` replaced; a range reaching past the text
// is cut at its end.
std::string splice(std::string_view text, Range range, std::string_view replacement);

// Appends "key: value".
void push_pair(std::string& out, std::string_view key, std::string_view value);

}  // namespace yaml

}  // namespace markdown::frontmatter
