/*
 * Guesses the language of a text from its opening bytes alone. detect_language cuts a head off the
 * text, samples its non-blank lines and runs one test after another; the first that succeeds names
 * the language, so the order of the tests is part of the result. Tests on the sample see single
 * lines, while those that also take the head can reject or accept on a character anywhere in it.
 * The samples are views into the caller's text, which must outlive them.
 */
#include "blocks/detect.hpp"

#include <string>

#include "blocks/json.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace blocks::detect {

namespace {

std::string_view head_of(std::string_view text) {
  // The byte limit may fall inside a multi-byte character, so the cut moves back to the nearest
  // character boundary.
  std::size_t n = std::min(text.size(), kHeadBytes);
  while (n > 0 && !text::is_char_boundary(text, n)) --n;
  return text.substr(0, n);
}

Sample sample_of(std::string_view head) {
  Sample out;
  std::size_t pos = 0;
  // The `<=` admits one last empty line when the head ends in LF; the blank test below drops it.
  while (pos <= head.size() && out.size() < kSampleLines) {
    const std::size_t lf = head.find('\n', pos);
    std::string_view line = head.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The line is stored untrimmed, because is_python, is_diff and is_prompt depend on what stands
    // in its first columns.
    if (!text::trim(line).empty()) out.push_back(line);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return out;
}

// The words of a line split at white space.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  while (true) {
    s = text::trim_start(s);
    if (s.empty()) break;
    std::size_t end = 0;
    while (end < s.size()) {
      const auto d = text::decode_at(s, end);
      if (text::is_white_space(d.cp)) break;
      // A decoded length of 0 still moves one byte on, so the loop ends on any input.
      end += d.len == 0 ? 1 : d.len;
    }
    out.push_back(s.substr(0, end));
    s.remove_prefix(end);
  }
  return out;
}

// Takes the last path component of the first word, or the second word after `env`: `#!/usr/bin/env
// node` gives `env`, then `node`, then "javascript". Names are compared whole, and the results are
// literals, so the returned view stays valid.
std::optional<std::string_view> interpreter(const Sample& sample) {
  if (sample.empty()) return std::nullopt;
  const std::string_view first = text::trim_start(sample.front());
  if (!first.starts_with("#!")) return std::nullopt;
  const auto w = words(first.substr(2));
  if (w.empty()) return std::nullopt;
  std::string_view name = w[0];
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
  if (name == "env") {
    if (w.size() < 2) return std::nullopt;
    name = w[1];
  }
  if (name == "sh" || name == "zsh" || name == "bash") return "bash";
  if (name == "node") return "javascript";
  if (name == "python") return "python";
  return std::nullopt;
}

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Each sampled line must be a comment, a `key:` line or a `- ` item; anything else rejects the
// whole sample. A key counts as both entry and item, so two keys alone give 2 and 2 and fail,
// while two keys and one list item give 2 and 3 and pass.
bool is_yaml(const Sample& sample, std::string_view head) {
  if (head.find_first_of("{;") != std::string_view::npos) return false;
  std::size_t entries = 0;
  std::size_t items = 0;
  for (std::size_t i = 0; i < sample.size() && i < 20; ++i) {
    const std::string_view line = text::trim(sample[i]);
    if (line.starts_with('#')) continue;
    std::size_t k = 0;
    while (k < line.size() && is_key_char(line[k])) ++k;
    if (k < line.size() && line[k] == ':') {
      if (k + 1 != line.size() && line[k + 1] != ' ') return false;
      ++entries;
      ++items;
      continue;
    }
    if (line == "-" || line.starts_with("- ")) {
      ++items;
      continue;
    }
    return false;
  }
  return entries >= 2 && items >= 3;
}

// Without a `diff --git` first line, the old-file header has to come before the new-file one,
// though not directly before it. Lines are not trimmed, so indented headers do not count.
bool is_diff(const Sample& sample) {
  if (!sample.empty() && sample.front().starts_with("diff --git ")) return true;
  bool old_header = false;
  for (auto line : sample) {
    if (line.size() < 6) continue;
    if (old_header && line.starts_with("+++ b/")) return true;
    if (line.starts_with("--- a/")) old_header = true;
  }
  return false;
}

bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = text::decode_at(s, i);
    // Covers the C0 controls, tab included, DEL and the C1 range.
    if (d.cp < 32 || (d.cp >= 127 && d.cp <= 159)) return true;
    i += d.len == 0 ? 1 : d.len;
  }
  return false;
}

}  // namespace

// Only the front edge is checked: the word must open the text or follow a space or LF. Whatever
// comes after it is ignored.
bool has_word(std::string_view text, std::string_view word) {
  if (text.starts_with(word)) return true;
  const std::string spaced = " " + std::string(word);
  const std::string fed = "\n" + std::string(word);
  return text.find(spaced) != std::string_view::npos || text.find(fed) != std::string_view::npos;
}

bool is_prompt(const Sample& sample) {
  if (sample.size() < 2) return false;
  for (auto line : sample) {
    if (!line.starts_with("$ ")) return false;
  }
  return true;
}

// Needs an item and a body sign, but one line can supply both: `fn f() -> i32 {` does.
bool is_rust(const Sample& sample) {
  bool item = false;
  bool body = false;
  for (auto line : sample) {
    const std::string_view t = text::trim_start(line);
    if (t.starts_with("fn ") || t.starts_with("pub fn ") || t.starts_with("impl ") || t.starts_with("use std::")) {
      item = true;
    }
    if (line.find("let ") != std::string_view::npos || line.find("->") != std::string_view::npos ||
        line.find("::") != std::string_view::npos) {
      body = true;
    }
  }
  return item && body;
}

bool is_python(const Sample& sample) {
  bool head = false;
  bool body = false;
  for (auto line : sample) {
    const std::string_view t = text::trim_start(line);
    if (t.starts_with("def ") || t.starts_with("import ") ||
        (t.starts_with("from ") && line.find(" import ") != std::string_view::npos)) {
      head = true;
    }
    // Tested on the untrimmed line, since the indentation itself is the sign.
    if (line.starts_with("    ") || t.starts_with("class ") || line.find("print(") != std::string_view::npos) {
      body = true;
    }
  }
  return head && body;
}

// An opening keyword is not enough, as prose can start with one: "Select a colour" has neither a
// semicolon nor a second keyword and fails, while `select a from t` passes through ` FROM`.
bool is_sql(const Sample& sample, std::string_view head) {
  if (sample.empty()) return false;
  const std::string first = text::ascii_upper(text::trim(sample.front()));
  const bool opens = first.starts_with("SELECT ") || first.starts_with("INSERT INTO") ||
                     first.starts_with("CREATE TABLE") || first.starts_with("DELETE FROM") ||
                     (first.starts_with("UPDATE ") && first.find(" SET ") != std::string::npos);
  if (!opens) return false;
  if (head.find(';') != std::string_view::npos) return true;
  const std::string upper = text::ascii_upper(head);
  return has_word(upper, "FROM") || has_word(upper, "VALUES") || has_word(upper, "WHERE");
}

bool is_toml(const Sample& sample, std::string_view head) {
  if (head.find_first_of("{;") != std::string_view::npos || sample.empty()) return false;
  std::size_t assignments = 0;
  for (auto line : sample) {
    const std::string_view t = text::trim(line);
    // One section header settles it. Quotes and commas are excluded so that a line holding an
    // array such as `["a", "b"]` is not taken for a header.
    if (t.size() >= 3 && t.front() == '[' && t.back() == ']' && t.find_first_of("\",") == std::string_view::npos &&
        !has_control(t)) {
      return true;
    }
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = text::trim(t.substr(0, eq));
    const std::string_view value = text::trim(t.substr(eq + 1));
    bool bare = !key.empty();
    for (char c : key) bare = bare && is_key_char(c);
    if (bare && !value.empty()) ++assignments;
  }
  return assignments >= 2;
}

std::optional<std::string_view> detect_language(std::string_view text) {
  const std::string_view head = head_of(text);
  if (text::trim(head).empty()) return std::nullopt;
  const Sample sample = sample_of(head);
  if (auto name = interpreter(sample)) return name;
  const std::string_view lead = text::trim_start(head);
  if (lead.starts_with("<?php")) return "php";
  {
    std::size_t n = 0;
    std::size_t chars = 0;
    // Sixteen characters cover the longer prefix, `<!doctype html`, which has 14, so only a short
    // piece is lower-cased.
    while (n < lead.size() && chars < 16) {
      const auto d = text::decode_at(lead, n);
      n += d.len == 0 ? 1 : d.len;
      ++chars;
    }
    const std::string low = text::to_lower(lead.substr(0, n));
    if (low.starts_with("<!doctype html") || low.starts_with("<html")) return "html";
  }
  if (lead.starts_with("<?xml")) return "xml";
  // JSON goes before TOML because `[1]` would also pass as a section header. The head must be
  // complete JSON, so a text cut off by the limit normally fails here.
  if (json::json_span(head)) return "json";
  if (is_yaml(sample, head)) return "yaml";
  if (is_diff(sample)) return "diff";
  if (is_prompt(sample)) return "bash";
  if (is_rust(sample)) return "rust";
  if (is_python(sample)) return "python";
  if (is_sql(sample, head)) return "sql";
  if (is_toml(sample, head)) return "toml";
  return std::nullopt;
}

}  // namespace blocks::detect
