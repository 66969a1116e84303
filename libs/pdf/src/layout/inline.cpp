/*
 * Turns a block's text into styled pieces, then breaks those pieces into rows that fit a width.
 * `runs` walks the text once, holding plain characters in a buffer and the open emphasis in a bit
 * set; `flush` turns the buffer into a piece whenever the style changes, and `item_piece` supplies
 * a ready piece for each usable note item met on the way. `wrap` then measures character by
 * character through the face set, cuts rows at spaces, and rebuilds pieces from what is left.
 * `text_width` sums the same per-character widths for callers that have to position text.
 */
#include "layout/inline.hpp"

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace pdf::layout {

namespace inlines {

namespace {

using markdown::ItemKind;

// Kinds that draw nothing clear `*any`; `runs` then drops the piece but still skips the item's
// source, so its markup does not show up as text.
Piece item_piece(std::string_view source, const ItemKind& kind, const Style& base, bool* any) {
  *any = true;
  Piece p{std::string{}, base, 0};
  p.style.link = base.link;
  switch (kind.type()) {
    case ItemKind::Type::WikiLink: {
      const auto& w = *kind.get_if<ItemKind::WikiLink>();
      p.text = (w.alias && !w.alias->empty()) ? *w.alias : w.target;
      break;
    }
    case ItemKind::Type::Embed: p.text = "[" + kind.get_if<ItemKind::Embed>()->target + "]"; break;
    case ItemKind::Type::Link: {
      const auto& l = *kind.get_if<ItemKind::Link>();
      p.text = l.text.empty() ? l.dest : l.text;
      // Only web addresses become link styles. Any other destination is drawn as ordinary text in
      // the base style.
      if (l.dest.starts_with("http://") || l.dest.starts_with("https://")) p.style.link = l.dest;
      break;
    }
    case ItemKind::Type::Tag: p.text = "#" + kind.get_if<ItemKind::Tag>()->name; break;
    case ItemKind::Type::Highlight: {
      std::string_view s = source;
      // The length test keeps the two markers from overlapping: "===" both starts and ends with
      // "==" but has only three bytes. "==ab==" has six, so two bytes are kept from offset 2,
      // giving "ab".
      if (s.size() >= 4 && s.starts_with("==") && s.ends_with("==")) s = s.substr(2, s.size() - 4);
      p.text = std::string(s);
      p.style.highlight = true;
      break;
    }
    case ItemKind::Type::Math: {
      std::string_view s = source;
      // The double marker is tested first because "$$x$$" would also pass the single test below
      // and keep a dollar sign at each end.
      if (s.size() >= 4 && s.starts_with("$$") && s.ends_with("$$")) {
        s = s.substr(2, s.size() - 4);
      } else if (s.size() >= 2 && s.starts_with("$") && s.ends_with("$")) {
        s = s.substr(1, s.size() - 2);
      }
      p.text = std::string(s);
      p.style.role = FontRole::Mono;
      p.style.oblique = true;
      p.style.code = true;
      break;
    }
    case ItemKind::Type::Footnote:
    case ItemKind::Type::FootnoteDef:
    case ItemKind::Type::InlineFootnote: p.text = std::string(source); break;
    case ItemKind::Type::Heading:
    case ItemKind::Type::BlockId:
    case ItemKind::Type::Comment:
    case ItemKind::Type::TaskItem:
    case ItemKind::Type::Callout: *any = false; break;
  }
  return p;
}

bool is_ws_at(std::string_view t, std::size_t pos) {
  return text::is_white_space(text::decode_at(t, pos).cp);
}

// The character that ends just before `pos`.
char32_t char_before(std::string_view t, std::size_t pos) {
  // Needs `pos` above 0, since the first decrement would otherwise wrap. UTF-8 continuation bytes
  // have the top bits 10, so the loop steps back over them to the lead byte: for a two-byte
  // character ending at 2 it passes byte 1 and stops at 0.
  std::size_t b = pos;
  do {
    --b;
  } while (b > 0 && (static_cast<unsigned char>(t[b]) & 0xC0) == 0x80);
  return text::decode_at(t, b).cp;
}

}  // namespace

// Emits nothing for an empty buffer, so adjacent markers leave no empty pieces behind. On return
// the buffer is empty and can be reused.
void flush(std::string& buffer, std::vector<Piece>& pieces, const Style& base, std::uint8_t bits) {
  if (buffer.empty()) return;
  Piece p;
  p.text = std::move(buffer);
  // A moved-from string has unspecified contents, so it is cleared before more text is appended.
  buffer.clear();
  p.style.link = base.link;
  p.style.size = base.size;
  p.style.muted = base.muted;
  p.style.highlight = base.highlight;
  bool code = bits & kCode;
  // The cast relies on the font roles being numbered like the bits: 0 regular, 1 bold, 2 italic, 3
  // both. Code wins over bold and italic here.
  p.style.role = code ? FontRole::Mono : static_cast<FontRole>(bits & (kBold | kItalic));
  // Code has one role only, so italic inside code survives as this flag, which the painter turns
  // into a slant.
  p.style.oblique = base.oblique || (code && (bits & kItalic));
  p.style.strike = base.strike || (bits & kStrike);
  p.style.code = code || base.code;
  pieces.push_back(std::move(p));
}

// `items` must be sorted by start. An item whose start has already been passed, for instance one
// nested in an item just emitted, is skipped by the loop below.
std::vector<Piece> runs(std::string_view t, const std::vector<Zone>& items, const Style& base) {
  std::vector<Piece> pieces;
  std::string buffer;
  std::uint8_t bits = 0;
  std::size_t pos = 0, next = 0;
  while (pos < t.size()) {
    while (next < items.size() && items[next].start < pos) ++next;
    if (next < items.size() && items[next].start == pos) {
      const Zone& z = items[next++];
      // Requiring a non-empty range guarantees that `pos` moves forward.
      if (z.end > z.start && z.end <= t.size()) {
        bool any = false;
        // The item gets the base style, not the open emphasis bits, so a wiki link between bold
        // markers is not made bold.
        Piece p = item_piece(t.substr(z.start, z.end - z.start), *z.kind, base, &any);
        // The text before the item must go out first to keep the reading order.
        flush(buffer, pieces, base, bits);
        if (any) pieces.push_back(std::move(p));
        pos = z.end;
        continue;
      }
      // An empty or overrunning item: its text reads as plain text.
    }
    std::uint8_t bit = 0;
    std::size_t len = 0;
    bool single_underscore = false;
    if (t.size() - pos >= 2) {
      // Two-byte markers are tried before single ones; otherwise "**" would be read as two italic
      // markers.
      std::string_view two = t.substr(pos, 2);
      if (two == "**" || two == "__") bit = kBold, len = 2;
      else if (two == "~~") bit = kStrike, len = 2;
    }
    if (!bit) {
      char c = t[pos];
      if (c == '`') bit = kCode, len = 1;
      else if (c == '*') bit = kItalic, len = 1;
      else if (c == '_') bit = kItalic, len = 1, single_underscore = true;
    }
    if (bit) {
      bool acts = false;
      // An opening marker needs a non-space character after it, so the star in "a * b" stays text.
      // A single underscore must also not follow a letter or digit, which keeps "snake_case"
      // whole.
      if (!(bits & bit)) {
        bool after_ok = pos + len < t.size() && !is_ws_at(t, pos + len);
        bool before_ok = true;
        if (single_underscore && pos > 0) before_ok = !text::is_alphanumeric(char_before(t, pos));
        acts = after_ok && before_ok;
      } else {
        // A closing marker needs a non-space character just before it.
        acts = pos > 0 && !text::is_white_space(char_before(t, pos));
      }
      if (acts) {
        // The buffered text was read under the old bits, so it is flushed before the toggle. With
        // "***a***", bold then italic open, and the closing "**" flushes "a" with both bits set,
        // giving role 3.
        flush(buffer, pieces, base, bits);
        bits ^= bit;
        pos += len;
        continue;
      }
      buffer.append(t.substr(pos, len));
      pos += len;
      continue;
    }
    auto d = text::decode_at(t, pos);
    // An undecodable byte is copied alone, so the loop still advances.
    std::size_t step = d.len ? d.len : 1;
    buffer.append(t.substr(pos, step));
    pos += step;
  }
  flush(buffer, pieces, base, bits);
  return pieces;
}

}  // namespace inlines

namespace wrap {

float text_width(std::string_view t, FontRole role, fonts::FaceSet& faces, float size) {
  float w = 0;
  for (std::size_t i = 0; i < t.size();) {
    auto d = text::decode_at(t, i);
    if (d.len == 0) break;
    i += d.len;
    w += faces.char_width(role, d.cp, size);
  }
  return w;
}

namespace {

// One character of the input: where it lies and what it measures.
struct Atom {
  // Index into the `pieces` argument of `wrap`, used to get the style back when rows are rebuilt.
  std::uint32_t piece;
  std::uint32_t start, len;  // byte range in the piece's text
  float width;
  bool space;  // U+0020 or U+0009
};

}  // namespace

// Returns at least one row, which is empty when there is no text. Pieces with empty text produce
// no atoms and so vanish. `gap_after` is not counted towards the width.
std::vector<std::vector<Piece>> wrap(std::vector<Piece> pieces, fonts::FaceSet& faces, float max_width) {
  const float max = max_width < 1 ? 1.0f : max_width;
  std::vector<std::vector<Atom>> lines_atoms;
  std::vector<Atom> line;
  float x = 0;
  std::size_t brk = 0;
  bool has_brk = false;

  auto break_line = [&] {
    // `brk` is the index of the last space in the row. With no usable space the whole row is cut
    // where it stands, which splits a long word; a break at index 0 is refused because it would
    // leave an empty row.
    std::size_t cut = (has_brk && brk > 0 && brk < line.size()) ? brk : line.size();
    std::vector<Atom> carried(line.begin() + std::ptrdiff_t(cut), line.end());
    line.resize(cut);
    while (!line.empty() && line.back().space) line.pop_back();
    lines_atoms.push_back(std::move(line));
    std::size_t lead = 0;
    while (lead < carried.size() && carried[lead].space) ++lead;
    line.assign(carried.begin() + std::ptrdiff_t(lead), carried.end());
    // The carried characters already take up room in the new row. With unit widths and a maximum
    // of 4, "ab cd" breaks when "d" arrives: "ab" is stored, "c" is carried, and `x` restarts at
    // 1.
    x = 0;
    for (const auto& a : line) x += a.width;
    has_brk = false;
    brk = 0;
  };

  for (std::uint32_t pi = 0; pi < pieces.size(); ++pi) {
    const Piece& p = pieces[pi];
    const std::string& t = p.text;
    for (std::size_t i = 0; i < t.size();) {
      auto d = text::decode_at(t, i);
      std::size_t len = d.len ? d.len : 1;
      Atom a{pi, std::uint32_t(i), std::uint32_t(len), faces.char_width(p.style.role, d.cp, p.style.size),
             d.cp == U' ' || d.cp == U'\t'};
      i += len;
      float next = x + a.width;
      // A character wider than the maximum is still placed when the row is empty, so wrapping
      // cannot stall.
      if (next > max && !line.empty()) break_line();
      if (a.space) {
        brk = line.size();
        has_brk = true;
        line.push_back(a);
      } else {
        line.push_back(a);
      }
      x += a.width;
    }
  }
  lines_atoms.push_back(std::move(line));

  // Regroup: each run of atoms from one piece becomes one piece.
  std::vector<std::vector<Piece>> out;
  out.reserve(lines_atoms.size());
  for (const auto& atoms : lines_atoms) {
    std::vector<Piece> row;
    std::size_t k = 0;
    while (k < atoms.size()) {
      std::size_t j = k + 1;
      while (j < atoms.size() && atoms[j].piece == atoms[k].piece && atoms[j].start == atoms[j - 1].start + atoms[j - 1].len) ++j;
      const Piece& src = pieces[atoms[k].piece];
      Piece piece;
      piece.style = src.style;
      piece.text.assign(src.text, atoms[k].start, atoms[j - 1].start + atoms[j - 1].len - atoms[k].start);
      const Atom& last = atoms[j - 1];
      // The gap belongs after the piece's last character, so when a piece is split over rows only
      // the fragment reaching its end keeps it.
      piece.gap_after = (last.start + last.len == src.text.size()) ? src.gap_after : 0;
      row.push_back(std::move(piece));
      k = j;
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace wrap

}  // namespace pdf::layout
