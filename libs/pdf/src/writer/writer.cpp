/*
 * Turns a filled model into the bytes of a PDF file. assemble first derives every object number
 * from the counts of pages, fonts, images and links, then compresses the streams in one batch and
 * pushes the objects in exactly the order of those numbers. serialize numbers them by position,
 * writes them out and records their offsets for the cross-reference table. The number arithmetic
 * and the order of the pushes must therefore change together, or references would point at the
 * wrong objects.
 */
#include "writer/writer.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include <fmt/format.h>
#include <zlib.h>

#include "text/utf8.hpp"

namespace pdf::writer {

// compressBound gives the largest size the output can have, so one call is enough. compress2 then
// replaces cap with the real size, to which the string is cut.
std::string zlib(std::string_view bytes) {
  uLongf cap = compressBound(uLong(bytes.size()));
  std::string out(cap, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &cap, reinterpret_cast<const Bytef*>(bytes.data()),
                uLong(bytes.size()), 6) != Z_OK) {
    return {};
  }
  out.resize(cap);
  return out;
}

// Results keep the order of the inputs, whichever thread makes them. The viewed bytes must stay in
// place until this returns.
std::vector<std::string> zlib_all(const std::vector<std::string_view>& inputs) {
  std::vector<std::string> out(inputs.size());
  std::size_t total = 0;
  for (auto in : inputs) total += in.size();
  // Below this much work a thread costs more than it saves.
  constexpr std::size_t kParallelBytes = 1 << 20;
  // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
  unsigned workers = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), 4);
  if (total < kParallelBytes || workers < 2 || inputs.size() < 2) {
    for (std::size_t i = 0; i < inputs.size(); ++i) out[i] = zlib(inputs[i]);
    return out;
  }
  // Each index is handed out once, and out already has its full size, so the threads write to
  // different strings and need no lock.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < inputs.size();) out[i] = zlib(inputs[i]);
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread takes a share of the work too. The joins must come
  // before the return, since the workers use local variables by reference.
  for (unsigned w = 1; w < workers; ++w) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  return out;
}

// Appends the value with two decimals. For 0.125 the scaled value is 12.5, the tie goes to the
// even 12, and the text is "0.12".
void append_number(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "0.00";
    return;
  }
  // A float has 24 significant bits, so v × 100 is exact in a double and the
  // default rounding (to nearest, ties to even) rounds exactly.
  double scaled = double(v) * 100.0;
  // Below this limit a double holds every whole number exactly and the conversion to long long
  // cannot overflow. Larger values take the snprintf path.
  if (std::fabs(scaled) < 9.0e15) {
    double r = std::nearbyint(scaled);
    long long n = static_cast<long long>(r);
    // A small negative value such as -0.001 rounds to negative zero and keeps its sign, giving
    // "-0.00" just as "%.2f" would.
    bool neg = n < 0 || (n == 0 && std::signbit(r));
    unsigned long long a = neg ? static_cast<unsigned long long>(-n) : static_cast<unsigned long long>(n);
    char buf[32];
    int len = 0;
    char* end = buf + sizeof buf;
    // Digits are written from right to left: two decimals, the point, then the whole part. The do
    // loop runs at least once, so 5 hundredths become "0.05".
    char* p = end;
    *--p = char('0' + a % 10);
    a /= 10;
    *--p = char('0' + a % 10);
    a /= 10;
    *--p = '.';
    do {
      *--p = char('0' + a % 10);
      a /= 10;
    } while (a);
    if (neg) *--p = '-';
    len = int(end - p);
    out.append(p, std::size_t(len));
    return;
  }
  char buf[64];
  int len = std::snprintf(buf, sizeof buf, "%.2f", double(v));
  out.append(buf, std::size_t(len));
}

std::string number(float v) {
  std::string s;
  append_number(s, v);
  return s;
}

// Writes only the low 16 bits; callers split larger values first.
void append_hex4(std::string& out, std::uint32_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back(kHex[(v >> 12) & 15]);
  out.push_back(kHex[(v >> 8) & 15]);
  out.push_back(kHex[(v >> 4) & 15]);
  out.push_back(kHex[v & 15]);
}

// A code point above U+FFFF becomes a surrogate pair: for U+1F600 the remainder is F600, giving
// D83D and DE00. The byte order mark is for text strings such as the title, where it announces
// UTF-16; the character maps must not have it.
std::string utf16_hex(std::string_view s, bool bom) {
  std::string out;
  if (bom) out += "FEFF";
  for (std::size_t i = 0; i < s.size();) {
    auto d = text::decode_at(s, i);
    if (d.len == 0) break;
    i += d.len;
    char32_t c = d.cp;
    if (c >= 0x10000) {
      c -= 0x10000;
      append_hex4(out, 0xD800 + (c >> 10));
      append_hex4(out, 0xDC00 + (c & 0x3FF));
    } else {
      append_hex4(out, c);
    }
  }
  return out;
}

namespace fonts {
// Brackets and backslashes get a backslash, because a bare bracket could end or nest the literal
// string that the caller wraps around the text.
std::string escape_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}
}  // namespace fonts

// Object i of the vector gets number i + 1, and the catalog must come first because the trailer
// names object 1 as the root. A stream's dictionary arrives without its closing, since the length
// is added here.
std::string serialize(std::vector<std::optional<Obj>> objects, std::size_t info_number) {
  // Only an estimate to avoid regrowth: 20 bytes is the size of one cross-reference entry.
  std::size_t total = 64 + objects.size() * 20;
  for (const auto& o : objects) {
    if (o) total += o->dict.size() + (o->data ? o->data->size() : 0) + 64;
  }
  std::string out;
  out.reserve(total);
  out += "%PDF-1.7\n% produced by Vellumtide\n";
  std::vector<std::size_t> offsets(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets[i] = out.size();
    fmt::format_to(std::back_inserter(out), "{} 0 obj\n", i + 1);
    auto& o = objects[i];
    // An empty entry is still written, as null, so that the numbers after it do not shift.
    if (!o) {
      out += "null\n";
    } else if (!o->data) {
      out += o->dict;
      out += '\n';
    } else {
      fmt::format_to(std::back_inserter(out), "{} /Length {} >>\nstream\n", o->dict, o->data->size());
      out += *o->data;
      out += "\nendstream\n";
    }
    // Frees each object as soon as it is written, so the stream data and the growing output do not
    // both stay in memory in full.
    o.reset();
    out += "endobj\n";
  }
  std::size_t xref = out.size();
  fmt::format_to(std::back_inserter(out), "xref\n0 {}\n", objects.size() + 1);
  // Every entry must be exactly 20 bytes long, because readers find one by multiplying. The space
  // before the line feed is part of that length.
  out += "0000000000 65535 f \n";
  for (std::size_t off : offsets) fmt::format_to(std::back_inserter(out), "{:010} 00000 n \n", off);
  fmt::format_to(std::back_inserter(out), "trailer\n<< /Size {} /Root 1 0 R /Info {} 0 R >>\nstartxref\n{}\n%%EOF\n",
                 objects.size() + 1, info_number, xref);
  return out;
}

// Groups neighbouring glyphs of equal width. (3, 500), (4, 500), (5, 600) become " /W [ 3 [ 500
// 500 ] 5 [ 600 ] ]". Runs are found only if the pairs are in ascending order. With no pairs the
// entry is left out and the default width applies.
std::string widths_text(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& widths) {
  if (widths.empty()) return {};
  std::string out = " /W [ ";
  std::size_t i = 0;
  bool first = true;
  while (i < widths.size()) {
    std::size_t j = i + 1;
    while (j < widths.size() && widths[j].first == widths[j - 1].first + 1 && widths[j].second == widths[i].second) ++j;
    if (!first) out += ' ';
    first = false;
    fmt::format_to(std::back_inserter(out), "{} [ ", widths[i].first);
    for (std::size_t k = i; k < j; ++k) fmt::format_to(std::back_inserter(out), "{} ", widths[i].second);
    out += ']';
    i = j;
  }
  out += " ]";
  return out;
}

std::string cmap_text(const std::map<std::uint16_t, std::string>& to_unicode) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Vellumtide-H def\n"
      "/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // The CMap format allows at most 100 entries in a block, so 250 mappings are written as 100, 100
  // and 50.
  constexpr std::size_t kBlock = 100;
  auto it = to_unicode.begin();
  std::size_t left = to_unicode.size();
  while (left > 0) {
    std::size_t n = std::min(left, kBlock);
    fmt::format_to(std::back_inserter(out), "{} beginbfchar\n", n);
    for (std::size_t k = 0; k < n; ++k, ++it) {
      out += '<';
      append_hex4(out, it->first);
      out += "> <";
      out += utf16_hex(it->second, false);
      out += ">\n";
    }
    out += "endbfchar\n";
    left -= n;
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

// Numbers run in this order: catalog 1, page tree 2, two per page, five per font, the images, the
// links and last the info dictionary. With 2 pages, 1 font, 1 masked image and 3 links, the fonts
// start at 7, the image at 12, the links at 14, and info is 17.
std::string assemble(model::Model m) {
  const std::size_t P = m.pages.size(), F = m.fonts.size();
  std::size_t C = 0, A = 0;
  // A mask is an object of its own and takes the number right after its image.
  for (const auto& x : m.xobjects) C += x.smask ? 2 : 1;
  for (const auto& p : m.pages) A += p.annots.size();
  const std::size_t font_base = 2 * P + 3, image_base = 2 * P + 5 * F + 3, annot_base = image_base + C;
  const std::size_t info = annot_base + A;

  std::vector<std::size_t> image_number(m.xobjects.size());
  for (std::size_t i = 0, n = image_base; i < m.xobjects.size(); ++i) {
    image_number[i] = n;
    n += m.xobjects[i].smask ? 2 : 1;
  }

  // Every stream's data, compressed together so that large documents use
  // workers; JPEG and already encoded image data are taken as they are.
  std::vector<std::string_view> to_compress;
  // The order here fixes the later indexes: page i is compressed[i], the character map of font k
  // is compressed[P + k], and the font files follow at the slots noted below.
  for (const auto& p : m.pages) to_compress.push_back(p.content);
  std::vector<std::string> cmaps;
  for (const auto& f : m.fonts) cmaps.push_back(cmap_text(f.to_unicode));
  // A second loop, because growing cmaps while views into its strings exist could leave those
  // views dangling.
  for (const auto& c : cmaps) to_compress.push_back(c);
  // SIZE_MAX marks a font that brings its own compressed data, which is then written unchanged.
  std::vector<std::size_t> font_file_slot(F, SIZE_MAX);
  for (std::size_t k = 0; k < F; ++k) {
    if (m.fonts[k].data.zlib.empty()) {
      font_file_slot[k] = to_compress.size();
      to_compress.push_back(m.fonts[k].data.data.view());
    }
  }
  std::vector<std::string> compressed = zlib_all(to_compress);
  // Releases the raw page content. This has to wait until the compression is done, as its inputs
  // are views into these strings.
  for (auto& p : m.pages) std::string().swap(p.content);

  std::vector<std::optional<Obj>> objs;
  objs.reserve(info);
  objs.push_back(Obj{"<< /Type /Catalog /Pages 2 0 R >>", std::nullopt});
  std::string kids;
  for (std::size_t i = 0; i < P; ++i) {
    if (i) kids += ' ';
    fmt::format_to(std::back_inserter(kids), "{} 0 R", 3 + 2 * i);
  }
  objs.push_back(Obj{fmt::format("<< /Type /Pages /Count {} /Kids [ {} ] >>", P, kids), std::nullopt});

  std::string font_res;
  // All pages share this one dictionary, so /F1 names the same font on each of them.
  for (std::size_t k = 0; k < F; ++k) {
    if (k) font_res += ' ';
    fmt::format_to(std::back_inserter(font_res), "/F{} {} 0 R", k + 1, font_base + 5 * k);
  }
  font_res = F ? "<< " + font_res + " >>" : "<< >>";
  const std::string media = number(m.page_width) + " " + number(m.page_height);

  // Runs on across pages. The last loop over the links visits pages and links in the same order,
  // which makes these numbers come true.
  std::size_t annot_next = annot_base;
  for (std::size_t i = 0; i < P; ++i) {
    const auto& page = m.pages[i];
    std::string xres;
    for (const auto& [name, index] : page.xobjects) {
      if (index >= m.xobjects.size()) continue;
      if (!xres.empty()) xres += ' ';
      fmt::format_to(std::back_inserter(xres), "/{} {} 0 R", name, image_number[index]);
    }
    xres = xres.empty() ? "<< >>" : "<< " + xres + " >>";
    std::string dict = fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 {} ] /Resources << /Font {} /XObject {} >>"
                                   " /Contents {} 0 R",
                                   media, font_res, xres, 4 + 2 * i);
    if (!page.annots.empty()) {
      dict += " /Annots [ ";
      for (std::size_t a = 0; a < page.annots.size(); ++a) {
        if (a) dict += ' ';
        fmt::format_to(std::back_inserter(dict), "{} 0 R", annot_next++);
      }
      dict += " ]";
    }
    dict += " >>";
    objs.push_back(Obj{std::move(dict), std::nullopt});
    objs.push_back(Obj{"<< /Filter /FlateDecode", std::move(compressed[i])});
  }

  for (std::size_t k = 0; k < F; ++k) {
    const auto& f = m.fonts[k];
    // The font's five objects are b the Type0 font, b + 1 its descendant, b + 2 the descriptor, b
    // + 3 the font file and b + 4 the character map.
    std::size_t b = font_base + 5 * k;
    objs.push_back(Obj{fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H "
                                   "/DescendantFonts [ {} 0 R ] /ToUnicode {} 0 R >>",
                                   f.name, b + 1, b + 4),
                       std::nullopt});
    objs.push_back(Obj{fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDSystemInfo << /Registry "
                                   "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor {} 0 R /DW 1000 {} "
                                   "/CIDToGIDMap /Identity >>",
                                   f.name, b + 2, widths_text(f.widths)),
                       std::nullopt});
    objs.push_back(Obj{fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags {} /FontBBox [ 0 {} 1000 {} ] "
                                   "/ItalicAngle 0 /Ascent {} /Descent {} /CapHeight {} /StemV {} /FontFile2 {} 0 R >>",
                                   f.name, f.flags, f.descent, f.ascent, f.ascent, f.descent, f.cap_height, 80, b + 3),
                       std::nullopt});
    std::string file = font_file_slot[k] == SIZE_MAX ? std::string(f.data.zlib.view())
                                                      : std::move(compressed[font_file_slot[k]]);
    // /Length1 is the size of the font before compression, while serialize adds /Length for the
    // compressed bytes.
    objs.push_back(Obj{fmt::format("<< /Type /FontFile2 /Filter /FlateDecode /Length1 {}", f.data.data.size()),
                       std::move(file)});
    objs.push_back(Obj{"<< /Filter /FlateDecode", std::move(compressed[P + k])});
  }

  for (std::size_t i = 0; i < m.xobjects.size(); ++i) {
    const auto& x = m.xobjects[i];
    if (!x.smask) {
      objs.push_back(Obj{x.dict, x.data});
    } else {
      objs.push_back(Obj{fmt::format("{} /SMask {} 0 R", x.dict, image_number[i] + 1), x.data});
      objs.push_back(Obj{x.smask->dict, x.smask->data});
    }
  }

  for (const auto& page : m.pages) {
    for (const auto& a : page.annots) {
      objs.push_back(Obj{fmt::format("<< /Type /Annot /Subtype /Link /Rect [ {} {} {} {} ] /Border [ 0 0 0 ] /A << "
                                     "/S /URI /URI ({}) >> >>",
                                     number(a.rect[0]), number(a.rect[1]), number(a.rect[2]), number(a.rect[3]),
                                     fonts::escape_string(a.uri)),
                         std::nullopt});
    }
  }

  // Title and creation date are written only when set, the title as UTF-16 in hex so that it can
  // hold any character.
  std::string info_dict = "<< ";
  if (m.info.title) info_dict += "/Title <" + utf16_hex(*m.info.title, true) + "> ";
  info_dict += "/Producer (Vellumtide)";
  if (m.info.creation_date) info_dict += " /CreationDate (" + fonts::escape_string(*m.info.creation_date) + ")";
  info_dict += " >>";
  objs.push_back(Obj{std::move(info_dict), std::nullopt});
  return serialize(std::move(objs), info);
}

}  // namespace pdf::writer
