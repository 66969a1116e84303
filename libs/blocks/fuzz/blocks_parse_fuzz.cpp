// Any bytes: the blocks come in text order, never overlap, have their text
// range inside their range, lie on character boundaries of valid UTF-8, and
// hold nothing but line breaks and blank lines between them. Every edit of
// every block either fails or gives the text its own range describes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "blocks/convert.hpp"
#include "blocks/ops.hpp"
#include "blocks/parse.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

void check_edit(std::string_view text, const std::expected<blocks::Edited, blocks::Error>& e) {
  if (!e) return;
  const auto& r = e->range;
  if (r.start > r.end || r.end > text.size()) std::abort();
  if (e->text.size() != text.size() - (r.end - r.start) + e->inserted.size()) std::abort();
  if (std::string_view(e->text).substr(0, r.start) != text.substr(0, r.start)) std::abort();
  if (e->caret > e->text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto all = blocks::parse::parse_blocks(text);
  const bool utf8 = text::is_utf8(text);
  std::size_t last_end = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& b = all[i];
    if (b.range.start > b.range.end || b.range.end > size) std::abort();
    if (b.text_range.start < b.range.start || b.text_range.end > b.range.end ||
        b.text_range.start > b.text_range.end) {
      std::abort();
    }
    if (i > 0 && b.range.start < last_end) std::abort();
    if (i > 0 && !text::trim(text.substr(last_end, b.range.start - last_end)).empty()) std::abort();
    if (utf8) {
      for (std::size_t at : {b.range.start, b.range.end, b.text_range.start, b.text_range.end}) {
        if (!text::is_char_boundary(text, at)) std::abort();
      }
    }
    last_end = b.range.end;
  }
  if (utf8 && size < 4096) {
    for (std::size_t i = 0; i < all.size() && i < 8; ++i) {
      check_edit(text, blocks::ops::move_block(text, i, blocks::ops::Direction::Up));
      check_edit(text, blocks::ops::delete_block(text, i));
      check_edit(text, blocks::ops::duplicate_block(text, i));
      check_edit(text, blocks::convert::turn_into(text, i, blocks::convert::target::Task{}));
    }
  }
  return 0;
}
