/*
 * Finds a needle in a text and returns byte ranges from left to right, without overlaps and at
 * most kMaxMatches of them. A case-sensitive search uses plain substring search; a case-blind one
 * lower-cases the needle once and compares it with the text character by character. Both can drop
 * hits that touch a word character on either side.
 */
#include "blocks/find.hpp"

#include <array>
#include <string>

#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace blocks::find {

namespace {

bool is_word(char32_t c) { return c == U'_' || text::is_alphanumeric(c); }

// `pos` must be above 0, or the subtraction wraps. It steps back over continuation bytes to at
// most four bytes before `pos`, the longest UTF-8 character: for a two-byte character at 3 and 4,
// `pos` 5 gives 3.
std::size_t start_of_char_before(std::string_view text, std::size_t pos) {
  std::size_t p = pos - 1;
  while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80 && pos - p < 4) --p;
  return p;
}

bool word_bounded(std::string_view text, std::size_t start, std::size_t end) {
  if (start > 0) {
    const std::size_t p = start_of_char_before(text, start);
    if (is_word(text::decode_at(text, p).cp)) return false;
  }
  if (end < text.size() && is_word(text::decode_at(text, end).cp)) return false;
  return true;
}

std::size_t char_len_at(std::string_view text, std::size_t pos) {
  const auto d = text::decode_at(text, pos);
  return d.len == 0 ? 1 : d.len;
}

// The needle as characters, each replaced by its lower-case form.
std::u32string lowered(std::string_view needle) {
  std::u32string out;
  std::string low;
  for (std::size_t i = 0; i < needle.size();) {
    const auto d = text::decode_at(needle, i);
    i += d.len == 0 ? 1 : d.len;
    low.clear();
    // One character may lower to several, so the result is decoded again and each part stored.
    text::append_lower(low, d.cp);
    for (std::size_t j = 0; j < low.size();) {
      const auto l = text::decode_at(low, j);
      j += l.len == 0 ? 1 : l.len;
      out.push_back(l.cp);
    }
  }
  return out;
}

// The end of a case-blind match of `needle` at `pos`, or 0 for none.
std::size_t match_blind(std::string_view text, std::size_t pos, const std::u32string& needle, std::string& scratch) {
  std::size_t k = 0;
  while (k < needle.size()) {
    if (pos >= text.size()) return 0;
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (static_cast<char32_t>(text::ascii_lower(static_cast<char>(b))) != needle[k]) return 0;
      ++k;
      ++pos;
      continue;
    }
    const auto d = text::decode_at(text, pos);
    scratch.clear();
    text::append_lower(scratch, d.cp);
    // The needle may end inside a multi-character lower case; the match then still takes in the
    // whole text character, as `pos` moves past all of it.
    for (std::size_t j = 0; j < scratch.size() && k < needle.size();) {
      const auto l = text::decode_at(scratch, j);
      j += l.len == 0 ? 1 : l.len;
      if (l.cp != needle[k]) return 0;
      ++k;
    }
    pos += d.len == 0 ? 1 : d.len;
  }
  return pos;
}

std::vector<Range> find_exact(std::string_view text, std::string_view needle, bool whole_word) {
  std::vector<Range> out;
  std::size_t pos = 0;
  while (out.size() < kMaxMatches) {
    const std::size_t at = text.find(needle, pos);
    if (at == std::string_view::npos) break;
    const std::size_t end = at + needle.size();
    if (text::is_char_boundary(text, at) && (!whole_word || word_bounded(text, at, end))) {
      out.push_back({at, end});
      // Continuing at the end keeps matches apart. It makes progress only with a non-empty needle,
      // which find_all ensures.
      pos = end;
    } else {
      pos = at + char_len_at(text, at);
    }
  }
  return out;
}

}  // namespace

std::vector<Range> find_all(std::string_view text, std::string_view needle, bool match_case, bool whole_word) {
  if (needle.empty()) return {};
  if (match_case) return find_exact(text, needle, whole_word);
  const std::u32string low = lowered(needle);
  if (low.empty()) return {};
  // Where a match may begin: the first needle character in either ASCII
  // case, or any non-ASCII lead byte (its lower case may begin with it).
  std::array<bool, 256> may_start{};
  for (int b = 0x80; b < 256; ++b) may_start[b] = true;
  // For the needle "Key" this marks `k` and `K`. Non-ASCII lead bytes stay marked too, since
  // U+212A, for one, has the lower case `k`.
  if (low[0] < 0x80) {
    const char c = static_cast<char>(low[0]);
    may_start[static_cast<unsigned char>(c)] = true;
    if (c >= 'a' && c <= 'z') may_start[static_cast<unsigned char>(c - 32)] = true;
  }
  for (int b = 0x80; b < 0xC0; ++b) may_start[b] = false;  // continuation bytes
  std::vector<Range> out;
  std::string scratch;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t pos = 0;
  while (pos < text.size() && out.size() < kMaxMatches) {
    while (pos < text.size() && !may_start[bytes[pos]]) ++pos;
    if (pos >= text.size()) break;
    const std::size_t end = match_blind(text, pos, low, scratch);
    // 0 can mean "no match" because a real match ends after `pos`.
    if (end != 0 && (!whole_word || word_bounded(text, pos, end))) {
      out.push_back({pos, end});
      pos = end;
    } else {
      pos += bytes[pos] < 0x80 ? 1 : char_len_at(text, pos);
    }
  }
  return out;
}

}  // namespace blocks::find
