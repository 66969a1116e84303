// Any bytes as a note: the passages come in text order, never overlap, lie on
// character boundaries, hold at most 1200 characters and never end in white
// space; every token of a passage lies inside it on character boundaries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "knowledge/chunk.hpp"
#include "knowledge/tokens.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

std::size_t chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Passages are cut from notes that were read as UTF-8.
  if (!text::is_utf8(bytes)) return 0;
  auto cut = knowledge::chunk::chunk(bytes);
  check(cut.has_value());
  std::size_t last_end = 0;
  for (const auto& c : cut->chunks) {
    check(c.start >= last_end && c.start < c.end && c.end <= bytes.size());
    check(text::is_char_boundary(bytes, c.start) && text::is_char_boundary(bytes, c.end));
    const std::string_view body = bytes.substr(c.start, c.end - c.start);
    check(chars(body) <= knowledge::chunk::kMaxPassageChars);
    check(text::trim_end(body).size() == body.size());
    for (const auto& t : knowledge::tokens::tokenize(body)) {
      check(t.start < t.end && t.end <= body.size());
      check(text::is_char_boundary(body, t.start) && text::is_char_boundary(body, t.end));
      check(!t.term.empty() && text::is_utf8(t.term));
    }
    last_end = c.end;
  }
  check(cut->chunks.size() <= knowledge::chunk::kMaxPassages);
  return 0;
}
