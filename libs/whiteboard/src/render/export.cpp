/*
 * Draws a board as one SVG document held in a string. export_svg sets the view box, then visits
 * the elements in board order: outlined shapes go through rough::outline and write_parts, freedraw
 * strokes are smoothed and mapped to the page here, and both finish in write_path, while text has
 * its own writer. Everything is appended to the same output string, so call order is document
 * order. Text from the board passes through escape before it reaches the output, and numbers go
 * through write_number.
 */
#include "whiteboard/render/export.hpp"

#include <algorithm>
#include <cstdio>

#include "text/utf8.hpp"
#include "whiteboard/render/geometry.hpp"
#include "whiteboard/render/rough.hpp"

namespace whiteboard::render::export_ {

namespace {

using doc::codec::Point;
using doc::model::Element;

// XML 1.0 forbids most control characters below 0x20, surrogates, U+FFFE and U+FFFF even as
// references, so escape drops them instead of encoding them.
bool xml_char(char32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// Copies `value` as it is; a caller passing text from an element has to escape it first.
void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

void number_attribute(std::string& out, std::string_view name, double v) {
  out += ' ';
  out += name;
  out += "=\"";
  write_number(out, v);
  out += '"';
}

std::string stroke_of(const Element& e) {
  return e.stroke_color.empty() ? std::string("currentColor") : escape(e.stroke_color);
}

void write_parts(std::string& out, const std::vector<rough::Part>& parts, const Element& e, bool closed) {
  std::vector<Point> points;
  for (const auto& part : parts) {
    points.clear();
    points.reserve(part.size());
    for (const auto& p : part) points.push_back({double(p.x), double(p.y)});
    write_path(out, points, e, closed);
  }
}

void write_text(std::string& out, const Element& e, const doc::model::Text& t) {
  double font_size = geometry::clamp(t.font_size);
  out += "<text";
  number_attribute(out, "x", geometry::clamp(e.x));
  // SVG places text by its baseline, so the font size is added to the top: y 2 with size 10 gives
  // 12.
  number_attribute(out, "y", geometry::clamp(font_size + e.y));
  attribute(out, "fill", escape(e.stroke_color));
  number_attribute(out, "font-size", font_size);
  out += '>';
  out += escape(t.text);
  out += "</text>";
}

}  // namespace

void write_number(std::string& out, double v) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.2f", v);
  // snprintf returns the length it wanted, which can exceed the buffer; the cap at 63 keeps the
  // append inside `buf`.
  if (n > 0) out.append(buf, std::size_t(std::min(n, int(sizeof buf) - 1)));
}

std::string escape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::string valid;
  std::string_view s = raw;
  if (!text::is_utf8(raw)) {
    valid = text::decode_lossy(raw);
    // `s` now views `valid`, which is why that string is declared outside this block and lives
    // through the loop.
    s = valid;
  }
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
          if (xml_char(b)) out += char(b);
      }
      continue;
    }
    auto d = text::decode_at(s, i);
    if (xml_char(d.cp)) out.append(s.substr(i, d.len));
    i += d.len;
  }
  return out;
}

void write_path(std::string& out, const std::vector<Point>& points, const Element& e, bool closed) {
  if (points.empty()) return;
  out += "<path d=\"M ";
  write_number(out, points[0].x);
  out += ' ';
  write_number(out, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i) {
    out += " L ";
    write_number(out, points[i].x);
    out += ' ';
    write_number(out, points[i].y);
  }
  if (closed) out += " Z";
  out += '"';
  attribute(out, "fill", "none");
  attribute(out, "stroke", stroke_of(e));
  number_attribute(out, "stroke-width", geometry::clamp(e.stroke_width));
  out += "/>";
}

std::string export_svg(const doc::board::Whiteboard& board) {
  // Used when the board has no bounding box. The minimum of 1 below keeps a view box from having
  // zero size, which would turn off rendering in SVG.
  geometry::Rect view{0, 0, 1, 1};
  if (auto box = board.bounding_box()) {
    view = *box;
    view.width = std::max(view.width, 1.0);
    view.height = std::max(view.height, 1.0);
  }
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"";
  write_number(out, view.left);
  out += ' ';
  write_number(out, view.top);
  out += ' ';
  write_number(out, view.width);
  out += ' ';
  write_number(out, view.height);
  out += "\">";

  for (const auto& e : board.elements) {
    if (e.is_deleted) continue;
    // Images, frames and unknown kinds match no branch and write nothing.
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, doc::model::Rectangle> || std::is_same_v<K, doc::model::Ellipse> ||
                        std::is_same_v<K, doc::model::Diamond>) {
            write_parts(out, rough::outline(e, false), e, true);
          } else if constexpr (std::is_same_v<K, doc::model::Arrow> || std::is_same_v<K, doc::model::Line>) {
            write_parts(out, rough::outline(e, false), e, false);
          } else if constexpr (std::is_same_v<K, doc::model::Freedraw>) {
            if (auto smoothed = geometry::smooth_points(k.points)) {
              for (auto& p : *smoothed) p = geometry::to_page(e, p);
              write_path(out, *smoothed, e, false);
            }
          } else if constexpr (std::is_same_v<K, doc::model::Text>) {
            write_text(out, e, k);
          }
        },
        e.kind.value);
  }
  out += "</svg>";
  return out;
}

}  // namespace whiteboard::render::export_
