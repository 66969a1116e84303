/*
 * Decides whether a typed `/` opens the menu and picks the entries that match a query.
 * filter_entries lower-cases the query once, has rank grade each entry against it, then sorts by
 * grade. No state is kept between calls.
 */
#include "slash_kit/slash.hpp"

#include <algorithm>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::slash_kit::slash {

std::string capitalise(std::string_view word) {
  if (word.empty()) return {};
  const auto first = text::decode_at(word, 0);
  // A decoded length of 0 still counts as one byte, so the tail starts after the first byte.
  const std::size_t len = first.len == 0 ? 1 : first.len;
  std::string out;
  text::append_upper(out, first.cp);
  out.append(word.substr(len));
  return out;
}

bool trigger_ok(std::string_view line, std::size_t col) {
  if (col >= line.size() || !text::is_char_boundary(line, col) || line[col] != '/') return false;
  // Returning here also keeps `before` non-empty for the back() calls below.
  if (col == 0) return true;
  const std::string_view before = line.substr(0, col);
  if (before.back() != ' ' && before.back() != '\t') return false;
  // An odd count means a span is still open: one backtick before the slash refuses, a closed pair
  // passes. Dollar signs follow the same rule.
  if (std::count(before.begin(), before.end(), '`') % 2 != 0) return false;
  if (std::count(before.begin(), before.end(), '$') % 2 != 0) return false;
  // Only the last `[[` is looked at; it blocks the menu until a `]]` follows it.
  if (const std::size_t open = before.rfind("[["); open != std::string_view::npos) {
    if (before.find("]]", open) == std::string_view::npos) return false;
  }
  if (std::count(before.begin(), before.end(), '(') > std::count(before.begin(), before.end(), ')')) return false;
  return before.find("://") == std::string_view::npos;
}

namespace {

// The bytes of `q` occur in `hay` in order.
bool subsequence(std::string_view q, std::string_view hay) {
  std::size_t at = 0;
  for (char c : q) {
    at = hay.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

// Compares `q` with all the text from a word's start onwards, so a query of several words can
// match: `list item` is found in `bullet list item`.
bool some_word_begins(std::string_view title, std::string_view q) {
  std::string_view rest = title;
  while (true) {
    rest = text::trim_start(rest);
    if (rest.empty()) return false;
    if (rest.starts_with(q)) return true;
    std::size_t end = 0;
    while (end < rest.size()) {
      const auto d = text::decode_at(rest, end);
      if (text::is_white_space(d.cp)) break;
      end += d.len == 0 ? 1 : d.len;
    }
    rest.remove_prefix(end);
  }
}

// Tries the strongest grade first and stops at the first that fits. `q` must already be
// lower-cased, since only the entry's side is folded here.
std::optional<Rank> rank(const SlashEntry& e, std::string_view q) {
  const std::string title = text::to_lower(e.label);
  if (title.starts_with(q)) return Rank::Prefix;
  std::vector<std::string> keywords;
  keywords.reserve(e.keywords.size());
  for (const auto& k : e.keywords) keywords.push_back(text::to_lower(k));
  for (const auto& k : keywords) {
    if (k.starts_with(q)) return Rank::Prefix;
  }
  if (some_word_begins(title, q)) return Rank::WordPrefix;
  // Joining title and keywords lets a query spread over them: `tgd` matches the title `table` with
  // the keyword `grid`.
  std::string hay = title + " ";
  for (const auto& k : keywords) hay += k + " ";
  if (subsequence(q, hay)) return Rank::Subsequence;
  return std::nullopt;
}

}  // namespace

std::vector<SlashEntry> filter_entries(const std::vector<SlashEntry>& entries, const std::optional<std::string>& query) {
  const std::string_view trimmed = query ? text::trim(*query) : std::string_view();
  if (trimmed.empty()) return entries;
  const std::string q = text::to_lower(trimmed);
  std::vector<std::pair<Rank, const SlashEntry*>> ranked;
  for (const auto& e : entries) {
    if (auto r = rank(e, q)) ranked.emplace_back(*r, &e);
  }
  // Relies on the declaration order of Rank; the stable sort keeps list order within a rank.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<SlashEntry> out;
  out.reserve(ranked.size());
  for (const auto& [r, e] : ranked) out.push_back(*e);
  return out;
}

}  // namespace engine::slash_kit::slash
