// Guessing the language of an unlabelled code block from its text.
//
// A fixed sequence of cheap tests over the head of the text (its first 4096
// bytes, cut back to a character boundary) and the sample (the first 40
// non-blank lines of the head): an interpreter line, markup prologues, JSON,
// YAML, diff headers, a shell transcript, then keyword tests for Rust,
// Python, SQL and TOML. The first test that holds decides. Whatever the
// size of the text, at most the head is read. Pure; the names are static.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace blocks::detect {

inline constexpr std::size_t kHeadBytes = 4096;
inline constexpr std::size_t kSampleLines = 40;

// "bash", "javascript", "python", "php", "html", "xml", "json", "yaml",
// "diff", "rust", "sql", "toml", or none.
std::optional<std::string_view> detect_language(std::string_view text);

using Sample = std::vector<std::string_view>;

bool is_prompt(const Sample& sample);
bool is_rust(const Sample& sample);
bool is_python(const Sample& sample);
bool is_sql(const Sample& sample, std::string_view head);
bool is_toml(const Sample& sample, std::string_view head);
// The text begins with `word`, or holds it after a space or a line feed.
bool has_word(std::string_view text, std::string_view word);

}  // namespace blocks::detect
