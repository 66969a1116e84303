#include "prose.hpp"

#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lint::prose {

namespace {

// The bytes the tokens that are skipped whole need (`://`, `www.`, a tag,
// a mention): most lines hold none, and one pass over the line tells so
// instead of a search for each.
enum Opener : unsigned { kColon = 1, kW = 2, kHash = 4, kAt = 8 };
constexpr std::array<char, 4> kOpenerBytes = {':', 'w', '#', '@'};

constexpr std::array<std::uint8_t, 256> kOpenerBits = [] {
  std::array<std::uint8_t, 256> bits{};
  for (std::size_t k = 0; k < kOpenerBytes.size(); ++k) bits[static_cast<unsigned char>(kOpenerBytes[k])] = 1u << k;
  return bits;
}();

// The openers `line` holds.
unsigned openers_in(std::string_view line) {
  unsigned found = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i seen[kOpenerBytes.size()];
  for (auto& v : seen) v = _mm_setzero_si128();
  for (; i + 16 <= line.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + i));
    for (std::size_t k = 0; k < kOpenerBytes.size(); ++k) {
      seen[k] = _mm_or_si128(seen[k], _mm_cmpeq_epi8(v, _mm_set1_epi8(kOpenerBytes[k])));
    }
  }
  for (std::size_t k = 0; k < kOpenerBytes.size(); ++k) {
    if (_mm_movemask_epi8(seen[k]) != 0) found |= 1u << k;
  }
#endif
  for (; i < line.size(); ++i) found |= kOpenerBits[static_cast<unsigned char>(line[i])];
  return found;
}

// The bytes a token's walk must stop at: ASCII white space, the colon of
// `://`, and every byte past ASCII, which is decoded.
constexpr std::array<bool, 256> kTokenStops = [] {
  std::array<bool, 256> stops{};
  for (unsigned c : {' ', '\t', '\n', '\v', '\f', '\r', ':'}) stops[c] = true;
  for (unsigned c = 0x80; c < 256; ++c) stops[c] = true;
  return stops;
}();

// Spans from each `open` to just past the next `close` (or the line's end);
// `find_open(from)` is where the next `open` from `from` starts.
template <class FindOpen>
void bracketed(Spans& out, std::string_view line, FindOpen&& find_open, std::string_view close) {
  std::size_t from = 0;
  for (std::size_t m; (m = find_open(from)) != std::string_view::npos;) {
    const std::size_t c = line.find(close, m);
    const std::size_t end = c == std::string_view::npos ? line.size() : c + close.size();
    out.emplace_back(m, end);
    from = std::max(end, m + 1);
  }
}

// Tokens end after each white-space character, which they keep; those
// that are web addresses, tags or mentions are skipped whole.
void skipped_tokens(Spans& out, std::string_view line) {
  std::size_t start = 0;
  bool address = false;  // the token holds `://`
  const auto end_token = [&](std::size_t end) {
    const std::string_view t = line.substr(start, end - start);
    if (address || t[0] == '#' || t[0] == '@' || t.starts_with("www.")) out.emplace_back(start, end);
    start = end;
    address = false;
  };
  for (std::size_t i = 0; i < line.size();) {
    while (i < line.size() && !kTokenStops[static_cast<unsigned char>(line[i])]) ++i;
    if (i == line.size()) break;
    const unsigned char b = static_cast<unsigned char>(line[i]);
    bool space;
    if (b < 0x80) {
      space = b != ':';
      if (!space && line.substr(i + 1, 2) == "//") address = true;
      ++i;
    } else {
      const Char c = char_at(line, i);
      space = chars::is_space(c.cp);
      i += c.len;
    }
    if (space) end_token(i);
  }
  if (start < line.size()) end_token(line.size());
}

bool ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// Just past the first white-space character from `i`, or the line's end.
std::size_t token_end(std::string_view line, std::size_t i) {
  while (i < line.size()) {
    const unsigned char b = static_cast<unsigned char>(line[i]);
    if (b < 0x80) {
      ++i;
      if (ascii_space(b)) return i;
      continue;
    }
    const Char c = char_at(line, i);
    i += c.len;
    if (chars::is_space(c.cp)) return i;
  }
  return line.size();
}

// The tokens that are tags or mentions, found from their first bytes
// alone: a `#` or `@` opens one at the line's start or after white space.
// False, adding nothing, when one follows a character past ASCII: whether
// that is white space takes the walk from the line's start.
bool tag_tokens(Spans& out, std::string_view line, unsigned openers) {
  const std::size_t kept = out.size();
  for (const auto& [mark, opener] : {std::pair{'#', kHash}, std::pair{'@', kAt}}) {
    if ((openers & opener) == 0) continue;
    for (std::size_t p = line.find(mark); p != std::string_view::npos; p = line.find(mark, p + 1)) {
      if (p > 0) {
        const unsigned char before = static_cast<unsigned char>(line[p - 1]);
        if (before >= 0x80) {
          out.resize(kept);
          return false;
        }
        if (!ascii_space(before)) continue;
      }
      out.emplace_back(p, token_end(line, p));
    }
  }
  return true;
}

}  // namespace

void append_code_spans(std::string_view line, Spans& out, CodeSpanScratch& scratch) {
  if (line.find('`') == std::string_view::npos) return;
  Spans& runs = scratch.runs;
  runs.clear();
  std::size_t longest = 0;
  for (std::size_t i = line.find('`'); i != std::string_view::npos; i = line.find('`', i)) {
    std::size_t n = 1;
    while (i + n < line.size() && line[i + n] == '`') ++n;
    runs.emplace_back(i, n);
    longest = std::max(longest, n);
    i += n;
  }
  // The next run of the same length after each run, found in one pass
  // from the right, so a line of unmatched runs stays linear: the runs'
  // lengths add up to at most the line's, and so does `longest`.
  auto& next_same = scratch.next_same;
  auto& last = scratch.last_of_length;
  next_same.assign(runs.size(), SIZE_MAX);
  if (last.size() <= longest) last.resize(longest + 1, SIZE_MAX);
  for (std::size_t k = runs.size(); k-- > 0;) {
    next_same[k] = last[runs[k].second];
    last[runs[k].second] = k;
  }
  for (const auto& [start, length] : runs) last[length] = SIZE_MAX;
  for (std::size_t k = 0; k < runs.size();) {
    if (runs[k].first + runs[k].second == line.size()) break;
    if (const std::size_t j = next_same[k]; j != SIZE_MAX) {
      out.emplace_back(runs[k].first, runs[j].first + runs[j].second);
      k = j + 1;
    } else {
      ++k;
    }
  }
}

const Spans& Walker::skipped_spans(std::string_view line) {
  spans_.clear();
  append_code_spans(line, spans_, code_);
  bracketed(spans_, line, [&](std::size_t from) { return line.find("[[", from); }, "]]");
  // Found by the `(`: a line of wiki links holds many a `]` and seldom one.
  const auto link_target = [&](std::size_t from) {
    for (std::size_t p = line.find('(', from + 1); p != std::string_view::npos; p = line.find('(', p + 1)) {
      if (line[p - 1] == ']') return p - 1;
    }
    return std::string_view::npos;
  };
  bracketed(spans_, line, link_target, ")");
  // Only tokens holding one of `#`, `@`, `://` or `www.` are skipped; a
  // `#` inside a link or a word is common and needs no walk of the line.
  const unsigned openers = openers_in(line);
  if (((openers & kColon) && line.find("://") != std::string_view::npos) ||
      ((openers & kW) && line.find("www.") != std::string_view::npos) || !tag_tokens(spans_, line, openers)) {
    skipped_tokens(spans_, line);
  }
  return spans_;
}

void Walker::merge_skipped(std::size_t size) {
  merged_.clear();
  if (spans_.empty()) return;
  std::sort(spans_.begin(), spans_.end());
  for (auto [s, e] : spans_) {
    if (s >= e || s >= size) continue;
    e = std::min(e, size);
    if (!merged_.empty() && s <= merged_.back().second) {
      merged_.back().second = std::max(merged_.back().second, e);
    } else {
      merged_.emplace_back(s, e);
    }
  }
}

}  // namespace lint::prose
