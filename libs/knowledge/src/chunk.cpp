/*
 * Splits a Markdown note into passages: byte ranges of the text, each carrying the path of
 * headings above it. `chunk` walks the lines once and hands paragraphs, fenced code and headings
 * in text order to a Packer, which joins neighbours while the passage fits kMaxPassageChars and
 * cuts longer blocks, preferably at white space. Limits count characters, while stored offsets
 * count bytes. An open passage must be closed before the heading changes, because `emit` stamps
 * whichever heading is set at that moment. Once the Packer is truncated it accepts nothing more.
 */
#include "knowledge/chunk.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace knowledge::chunk {

namespace {

// Counts characters of text[start, end) but stops once past `cap` (then
// the count returned is some number over `cap`). Eight bytes at a time:
// a byte continues a character when its top two bits are 10.
std::size_t chars_up_to(std::string_view text, std::size_t start, std::size_t end, std::size_t cap) {
  std::size_t n = 0;
  std::size_t i = start;
#if defined(__SSE2__)
  // Sixty-four bytes at a time: a continuing byte is below -64 as a signed byte.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const __m128i below = _mm_set1_epi8(-64);
  for (; i + 64 <= end; i += 64) {
    std::uint64_t continuing = 0;
    for (int q = 0; q < 4; ++q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * q));
      continuing |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(v, below)))} << (16 * q);
    }
    n += 64 - static_cast<std::size_t>(std::popcount(continuing));
    if (n > cap) return n;
  }
#endif
  for (; i + 8 <= end; i += 8) {
    std::uint64_t v;
    // The copy allows a read at any alignment. If one of the eight bytes continues a character, as
    // in "héllo w", the multiplication below gathers a sum of 1 in the top byte and n grows by 7.
    std::memcpy(&v, text.data() + i, 8);
    // One bit per continuing byte, at the bottom of the byte, then summed.
    const std::uint64_t continuing = (v & ~(v << 1) & 0x8080808080808080ULL) >> 7;
    n += 8 - static_cast<std::size_t>((continuing * 0x0101010101010101ULL) >> 56);
    if (n > cap) return n;
  }
  for (; i < end; ++i) {
    n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (n > cap) return n;
  }
  return n;
}

// Byte length of the first `count` characters from `start` (or up to `end`).
std::size_t bytes_of_chars(std::string_view text, std::size_t start, std::size_t end, std::size_t count) {
  std::size_t i = start;
  std::size_t n = 0;
  while (i < end) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Stopping at the lead byte of the next character, not right after the last counted one,
      // keeps that one's continuing bytes in: two characters of "né!" give 3 bytes.
      if (n == count) break;
      ++n;
    }
    ++i;
  }
  return i - start;
}

struct Line {
  std::size_t start = 0;
  std::size_t content_end = 0;  // trailing white space removed
  std::size_t next = 0;         // start of the following line
};

std::string_view trim_end_ws(std::string_view s) { return text::trim_end(s); }

std::size_t leading_spaces(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  return n;
}

std::string cut_chars(std::string_view s, std::size_t max) {
  return std::string(s.substr(0, bytes_of_chars(s, 0, s.size(), max)));
}

// Where the body starts: after a closing `---` or `...` line of a
// frontmatter that opens on the first line; 0 when there is none.
std::size_t body_start(std::string_view text) {
  std::size_t eol = text.find('\n');
  std::string_view first = text.substr(0, eol == std::string_view::npos ? text.size() : eol);
  // Without a line break after it, an opening `---` has no room for a closing line, so the note is
  // all body.
  if (trim_end_ws(first) != "---" || eol == std::string_view::npos) return 0;
  std::size_t pos = eol + 1;
  while (pos < text.size()) {
    std::size_t e = text.find('\n', pos);
    std::size_t line_end = e == std::string_view::npos ? text.size() : e;
    std::string_view line = trim_end_ws(text.substr(pos, line_end - pos));
    // For "---\na: 1\n---\nHi" this returns 13, the offset of "Hi".
    if (line == "---" || line == "...") return e == std::string_view::npos ? text.size() : e + 1;
    if (e == std::string_view::npos) break;
    pos = e + 1;
  }
  // A frontmatter that is never closed counts as ordinary text, so its lines still reach the
  // passages.
  return 0;
}

// What a closing line has to match: the same character, repeated at least `run` times.
struct Fence {
  char ch = 0;
  std::size_t run = 0;
};

std::optional<Fence> fence_opening(std::string_view content) {
  std::size_t sp = leading_spaces(content);
  if (sp > 3) return std::nullopt;
  std::string_view rest = content.substr(sp);
  if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) return std::nullopt;
  const char ch = rest[0];
  std::size_t run = 0;
  while (run < rest.size() && rest[run] == ch) ++run;
  if (run < 3) return std::nullopt;
  // Backticks later on the line mean inline code such as ```x```, which must not swallow the lines
  // after it. Tildes have no such rule.
  if (ch == '`' && rest.substr(run).find('`') != std::string_view::npos) return std::nullopt;
  return Fence{ch, run};
}

// Accepts any indentation and a longer run, but no other text: four backticks close a fence of
// three, while "``` js" does not.
bool closes_fence(std::string_view line, const Fence& f) {
  std::string_view rest = text::trim_start(line);
  std::size_t run = 0;
  while (run < rest.size() && rest[run] == f.ch) ++run;
  if (run < f.run) return false;
  return text::trim(rest.substr(run)).empty();
}

struct Heading {
  std::size_t level = 0;
  std::string title;
};

std::optional<Heading> atx_heading(std::string_view content) {
  std::size_t sp = leading_spaces(content);
  if (sp > 3) return std::nullopt;
  std::string_view rest = content.substr(sp);
  std::size_t level = 0;
  while (level < rest.size() && rest[level] == '#') ++level;
  if (level < 1 || level > 6) return std::nullopt;
  if (level < rest.size() && rest[level] != ' ' && rest[level] != '\t') return std::nullopt;
  // Closing hashes are dropped too: "## Setup ##" gives level 2 and "Setup".
  std::string_view title = text::trim(rest.substr(level));
  while (!title.empty() && title.back() == '#') title.remove_suffix(1);
  title = text::trim(title);
  return Heading{level, cut_chars(title, kMaxTitleChars)};
}

}  // namespace

void Packer::emit(std::size_t start, std::size_t end) {
  if (truncated_) return;
  // Exactly kMaxPassages passages do not count as truncated; only a further one sets the flag, and
  // it is dropped.
  if (chunks_.size() >= kMaxPassages) {
    truncated_ = true;
    return;
  }
  chunks_.push_back({heading_, start, end});
}

void Packer::close() {
  if (!open_) return;
  auto [s, e] = *open_;
  open_.reset();
  emit(s, e);
}

// Each round emits one piece of at most kMaxPassageChars characters, then moves `piece` past the
// white space after it.
void Packer::cut_long_block(std::size_t start, std::size_t end) {
  std::size_t piece = start;
  while (piece < end && !truncated_) {
    if (chars_up_to(text_, piece, end, kMaxPassageChars) <= kMaxPassageChars) {
      emit(piece, end);
      return;
    }
    const std::size_t c = bytes_of_chars(text_, piece, end, kMaxPassageChars);
    // The nearest white space at or before piece + c, searched backwards.
    std::size_t cut = piece + c;
    std::size_t found = std::string_view::npos;
    for (std::size_t i = piece + c; i > piece;) {
      std::size_t at = i - 1;
      while (at > piece && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) --at;
      if (text::is_white_space(text::decode_at(text_, at).cp)) {
        found = at;
        break;
      }
      i = at;
    }
    // White space in the first half of the window is ignored, as it would leave a tiny passage.
    // With c = 1000, a space at offset 700 is used, but one at 300 is not and the cut falls at
    // 1000, inside a word.
    if (found != std::string_view::npos && found - piece > 0 && found - piece >= c / 2) {
      // Before a run of white space, so no passage ends in white space.
      cut = found;
      while (cut > piece) {
        std::size_t at = cut - 1;
        while (at > piece && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) --at;
        if (!text::is_white_space(text::decode_at(text_, at).cp)) break;
        cut = at;
      }
    }
    emit(piece, cut);
    piece = cut;
    // White space between two pieces belongs to neither, so the next one starts with text. The
    // test for a zero length keeps the loop from standing still.
    while (piece < end) {
      auto d = text::decode_at(text_, piece);
      if (!text::is_white_space(d.cp) || d.len == 0) break;
      piece += d.len;
    }
  }
}

void Packer::block(std::size_t start, std::size_t end) {
  if (truncated_) return;
  // The count is exact only when it is within the limit; above it, it just says "too long".
  const std::size_t chars = chars_up_to(text_, start, end, kMaxPassageChars);
  if (chars <= kMaxPassageChars) {
    // The open passage's characters are known: only the gap before the block
    // and the block itself are new.
    const std::size_t joined =
        open_ ? open_chars_ + chars_up_to(text_, open_->second, start, kMaxPassageChars) + chars : 0;
    if (!open_) {
      open_ = {start, end};
      open_chars_ = chars;
    } else if (joined <= kMaxPassageChars) {
      // The gap counts because the range now covers it: 300 open characters, a gap of 2 and a
      // block of 100 give 402.
      open_->second = end;
      open_chars_ = joined;
    } else {
      close();
      // Closing may have hit the passage limit, and then nothing new may open.
      if (!truncated_) {
        open_ = {start, end};
        open_chars_ = chars;
      }
    }
    return;
  }
  // The open passage goes out first to keep text order. The pieces of a long block are emitted
  // directly, so a short last piece is not joined with what follows.
  close();
  if (truncated_) return;
  cut_long_block(start, end);
}

Chunks Packer::finish() && {
  close();
  return Chunks{std::move(chunks_), truncated_};
}

std::expected<Chunks, error::Error> chunk(std::string_view text) {
  if (text.size() > kMaxNoteBytes) return std::unexpected(error::Error::note_too_large(text.size(), kMaxNoteBytes));
  Packer packer(text);
  const std::size_t body = body_start(text);
  // An empty note, or one that is only frontmatter, gives no passages and is no error.
  if (body >= text.size()) return std::move(packer).finish();

  // Levels rise strictly from bottom to top. After "# A" and "### B", a "## C" pops B, and the
  // path becomes "A > C".
  std::vector<std::pair<std::size_t, std::string>> stack;  // (level, title)
  std::optional<std::pair<std::size_t, std::size_t>> para;
  std::optional<Fence> fence;
  std::size_t fence_start = 0;
  std::size_t fence_end = 0;
  auto flush_para = [&] {
    if (para) packer.block(para->first, para->second);
    para.reset();
  };

  std::size_t pos = body;
  while (pos < text.size() && !packer.truncated()) {
    std::size_t nl = text.find('\n', pos);
    const bool last = nl == std::string_view::npos;
    const std::size_t line_end = last ? text.size() : nl;
    const std::string_view raw = text.substr(pos, line_end - pos);
    const std::string_view content = trim_end_ws(raw);
    const std::size_t content_end = pos + content.size();
    const bool last_line = last || nl + 1 >= text.size();

    // Inside a fence nothing but its closing line is recognised, so a "# comment" in code does not
    // become a heading and blank lines do not split the block.
    if (fence) {
      // Blank lines at the end of an unclosed fence stay out of it.
      if (!content.empty()) fence_end = content_end;
      if (closes_fence(content, *fence)) {
        packer.block(fence_start, fence_end);
        fence.reset();
      }
    } else if (content.empty() || text::trim(content).empty()) {
      flush_para();
    } else if (auto f = fence_opening(content)) {
      flush_para();
      fence = f;
      fence_start = pos;
      fence_end = content_end;
    } else if (auto h = atx_heading(content)) {
      flush_para();
      // Text before this line must be emitted under the old heading, hence before `set_heading`.
      packer.close();
      while (!stack.empty() && stack.back().first >= h->level) stack.pop_back();
      stack.emplace_back(h->level, std::move(h->title));
      std::string path;
      for (std::size_t i = 0; i < stack.size(); ++i) {
        if (i) path += " > ";
        path += stack[i].second;
      }
      packer.set_heading(std::move(path));
      // The heading line is itself a block, so it opens the new passage and the text below can
      // join it.
      packer.block(pos, content_end);
    } else {
      if (!para) para = {pos, content_end};
      // Consecutive lines stretch one range, which makes the whole paragraph a single block.
      para->second = content_end;
      if (last_line) flush_para();
    }
    if (last) break;
    pos = nl + 1;
  }
  // A fence left open runs to the last line with content.
  if (fence && !packer.truncated()) packer.block(fence_start, fence_end);
  flush_para();
  return std::move(packer).finish();
}

}  // namespace knowledge::chunk
