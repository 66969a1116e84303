// Any bytes: the reader answers with a scene or an error, and the SVG of a
// scene is one well-formed XML element with no character XML forbids: tags
// nest and close, attribute values are quoted, and in text and values `<`
// and `>` never appear raw and `&` only starts an entity or a character
// reference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "text/utf8.hpp"
#include "whiteboard/doc/board.hpp"
#include "whiteboard/render/export.hpp"

namespace {

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
         c == '_' || c == '.';
}

// A reference at s[i] == '&': moves i past it, or fails.
bool reference(std::string_view s, std::size_t& i) {
  for (std::string_view e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
    if (s.substr(i).starts_with(e)) {
      i += e.size();
      return true;
    }
  }
  std::size_t k = i + 1;
  if (k >= s.size() || s[k] != '#') return false;
  ++k;
  const bool hex = k < s.size() && s[k] == 'x';
  if (hex) ++k;
  const std::size_t digits = k;
  while (k < s.size() && ((s[k] >= '0' && s[k] <= '9') || (hex && ((s[k] | 0x20) >= 'a' && (s[k] | 0x20) <= 'f')))) ++k;
  if (k == digits || k >= s.size() || s[k] != ';') return false;
  i = k + 1;
  return true;
}

// Character data up to the next `<` (or, in a value, the closing quote).
bool char_data(std::string_view s, std::size_t& i, char stop) {
  while (i < s.size() && s[i] != stop && s[i] != '<') {
    if (s[i] == '>') return false;
    if (s[i] == '&') {
      if (!reference(s, i)) return false;
      continue;
    }
    if (stop == '"' && s[i] == '\'') {
      ++i;
      continue;
    }
    ++i;
  }
  return true;
}

std::string_view name_at(std::string_view s, std::size_t& i) {
  const std::size_t start = i;
  while (i < s.size() && name_char(s[i])) ++i;
  return s.substr(start, i - start);
}

bool well_formed(std::string_view s) {
  std::vector<std::string_view> open;
  std::size_t i = 0;
  bool closed_root = false;
  while (i < s.size()) {
    if (closed_root) return false;  // nothing after the root element
    if (s[i] != '<') {
      if (open.empty() || !char_data(s, i, '<')) return false;
      continue;
    }
    ++i;
    if (i < s.size() && s[i] == '/') {
      ++i;
      std::string_view name = name_at(s, i);
      if (open.empty() || name != open.back() || i >= s.size() || s[i] != '>') return false;
      ++i;
      open.pop_back();
      closed_root = open.empty();
      continue;
    }
    std::string_view name = name_at(s, i);
    if (name.empty()) return false;
    while (true) {
      const std::size_t before = i;
      while (i < s.size() && s[i] == ' ') ++i;
      if (i >= s.size()) return false;
      if (s[i] == '>') {
        ++i;
        open.push_back(name);
        break;
      }
      if (s.substr(i).starts_with("/>")) {
        i += 2;
        closed_root = open.empty();
        break;
      }
      if (i == before) return false;  // attributes are separated by spaces
      if (name_at(s, i).empty() || i + 1 >= s.size() || s[i] != '=' || s[i + 1] != '"') return false;
      i += 2;
      if (!char_data(s, i, '"') || i >= s.size() || s[i] != '"') return false;
      ++i;
    }
  }
  return closed_root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto board = whiteboard::doc::board::Whiteboard::from_str(input);
  if (!board) {
    if (board.error().message().empty()) std::abort();
    return 0;
  }
  std::string svg = whiteboard::render::export_::export_svg(*board);
  if (!svg.starts_with("<svg ") || !svg.ends_with("</svg>")) std::abort();
  if (!text::is_utf8(svg)) std::abort();
  for (char c : svg) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') std::abort();
  }
  if (!well_formed(svg)) std::abort();
  return 0;
}
