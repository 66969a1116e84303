/*
 * Sets, removes, renames and reads single frontmatter keys directly in the note's text, so bytes
 * outside the edited span are carried over unchanged. Each operation locates the block, finds the
 * key's span in the body and adds the body's start to turn it into note offsets. The yaml
 * functions report a missing block as an error; the outer ones check their input and settle that
 * case themselves, by creating a block, returning the note as it was or giving no value. Results
 * are new strings, so spans must be found again after an edit.
 */
#include "markdown/frontmatter_edit.hpp"

#include <algorithm>

#include "text/unicode.hpp"

namespace markdown::frontmatter {

namespace {

using yaml::Range;

error::Error no_frontmatter() { return error::Error::no_frontmatter(); }
error::Error bad_key() { return error::Error::bad_key(); }
error::Error bad_value(std::size_t len) { return error::Error::bad_value(len); }

std::string_view slice(std::string_view s, Range r) { return s.substr(r.start, r.end - r.start); }

// The terminator for a line appended to `body`: CRLF when the body's last
// line feed follows a carriage return.
std::string_view appended_terminator(std::string_view body) {
  std::size_t lf = body.rfind('\n');
  if (lf != std::string_view::npos && lf > 0 && body[lf - 1] == '\r') return "\r\n";
  return "\n";
}

}  // namespace

namespace yaml {

std::string splice(std::string_view text, Range range, std::string_view replacement) {
  // Total for any range: one reaching past the text is cut at its end.
  range.end = std::min(range.end, text.size());
  // Clamped against the end already cut, so the subtraction below cannot wrap: for 5 bytes, 3..9
  // becomes 3..5 and 8..9 becomes 5..5.
  range.start = std::min(range.start, range.end);
  std::string out;
  out.reserve(text.size() - (range.end - range.start) + replacement.size());
  out.append(text.substr(0, range.start));
  out.append(replacement);
  out.append(text.substr(range.end));
  return out;
}

// The value is written as given, so quoting it for YAML is up to the caller.
void push_pair(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  out.append(": ");
  out.append(value);
}

// An existing key is replaced together with its continuation lines, so a block list gives way to
// the new one-line value.
std::expected<std::string, error::Error> edit_key(std::string_view note, std::string_view key,
                                                  std::string_view value) {
  auto located = locate(note);
  if (!located) return std::unexpected(no_frontmatter());
  std::string_view body = slice(note, located->body);
  const std::size_t body_start = located->body.start;

  // The result is assembled in place: bytes before the edit, the new line,
  // bytes after it.
  std::string out;
  Range replaced;
  std::string_view terminator;
  if (auto span = find_key(body, key)) {
    replaced = Range{body_start + span->start, body_start + span->end};
    terminator = span->terminator;
  } else {
    // An empty range just before the closing fence. The fence starts a line, so the new pair does
    // too: "---\na: 1\n---\n" gains `b: 2` at byte 9.
    replaced = Range{located->body.end, located->body.end};
    terminator = appended_terminator(body);
  }
  // The 4 covers ": " and a terminator of up to two bytes.
  out.reserve(note.size() - (replaced.end - replaced.start) + key.size() + value.size() + 4);
  out.append(note.substr(0, replaced.start));
  push_pair(out, key, value);
  out.append(terminator);
  out.append(note.substr(replaced.end));
  return out;
}

std::expected<std::string, error::Error> remove_key(std::string_view note, std::string_view key) {
  auto located = locate(note);
  if (!located) return std::unexpected(no_frontmatter());
  auto span = find_key(slice(note, located->body), key);
  // A key that is not there is no error; the note comes back as a copy.
  if (!span) return std::string(note);
  const std::size_t base = located->body.start;
  return splice(note, Range{base + span->start, base + span->end}, {});
}

}  // namespace yaml

namespace frontmatter_edit {

std::expected<void, error::Error> check_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyBytes) return std::unexpected(bad_key());
  if (key.find_first_of("\r\n") != std::string_view::npos) return std::unexpected(bad_key());
  std::string line(key);
  // Builds the line that would be written and splits it again, so an accepted key is one that
  // find_key can match. "a:b" comes back as "a" and is refused, as are "#a" and a key with outer
  // spaces.
  line += ": x";
  auto split = yaml::split_key(line);
  if (!split || text::trim(split->key) != key) return std::unexpected(bad_key());
  return {};
}

std::expected<std::string, error::Error> set_key(std::string_view note, std::string_view key,
                                                 std::string_view value) {
  if (auto ok = check_key(key); !ok) return std::unexpected(ok.error());
  // A line break in the value would start a new line in the block, which could read as another key
  // or as the closing fence.
  if (value.size() > kMaxValueBytes || value.find_first_of("\r\n") != std::string_view::npos)
    return std::unexpected(bad_value(value.size()));
  // Without a complete block, a new one is put in front of the whole note.
  if (yaml::locate(note)) return yaml::edit_key(note, key, value);
  std::string out;
  out.reserve(note.size() + key.size() + value.size() + 10);
  out.append("---\n");
  yaml::push_pair(out, key, value);
  out.append("\n---\n");
  out.append(note);
  return out;
}

std::string remove_key(std::string_view note, std::string_view key) {
  auto removed = yaml::remove_key(note, key);
  if (!removed) return std::string(note);
  return std::move(*removed);
}

std::expected<std::string, error::Error> rename_key(std::string_view note, std::string_view from,
                                                    std::string_view to) {
  // The new name is checked first, so a bad one fails even when there is nothing to rename.
  if (auto ok = check_key(to); !ok) return std::unexpected(ok.error());
  auto located = yaml::locate(note);
  if (!located) return std::string(note);
  std::string_view body = slice(note, located->body);
  auto span = yaml::find_key(body, from);
  if (!span) return std::string(note);
  // The key line holds a colon: find_key matched it through split_key.
  std::size_t colon = body.find(':', span->start);
  const std::size_t base = located->body.start;
  // Replaces just the bytes up to the colon, leaving the value and its continuation lines alone.
  // With the body "a: 1\nb: 2\n" starting at 4, renaming `b` replaces note bytes 9..10.
  return yaml::splice(note, Range{base + span->start, base + colon}, to);
}

// Returns nothing when the block or key is missing, but an empty string when the key has no value.
std::optional<std::string> value_raw(std::string_view note, std::string_view key) {
  auto located = yaml::locate(note);
  if (!located) return std::nullopt;
  std::string_view body = slice(note, located->body);
  auto span = yaml::find_key(body, key);
  if (!span) return std::nullopt;
  auto key_line = yaml::Line::at(body, span->start);
  std::string_view after = key_line->text.substr(key_line->text.find(':') + 1);
  std::string_view inline_value = text::trim(after);
  // An inline value is returned by itself, without continuation lines.
  if (!inline_value.empty()) return std::string(inline_value);
  std::string out;
  std::size_t pos = key_line->next;
  while (pos < span->end) {
    auto line = yaml::Line::at(body, pos);
    if (!line) break;
    // Indentation is dropped, so an indented block list reads as "- a\n- b".
    std::string_view content = text::trim_start(line->text);
    if (!out.empty()) out.push_back('\n');
    out.append(content);
    pos = line->next;
  }
  return out;
}

}  // namespace frontmatter_edit

}  // namespace markdown::frontmatter
