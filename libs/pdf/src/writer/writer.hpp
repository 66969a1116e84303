// Turning the document model into the bytes of a PDF 1.7 file: object
// numbering and templates (`assemble`), the file layout with its classic
// cross-reference table (`serialize`), and the helpers both use. Nothing here
// fails: a number that is not finite is written "0.00", a compression failure
// gives an empty stream.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "writer/model.hpp"

namespace pdf::writer {

struct Obj {
  std::string dict;                 // complete dictionary, or a stream's dictionary without ">>" and /Length
  std::optional<std::string> data;  // present for a stream
};

// The zlib stream (RFC 1950) of `bytes` at level 6; empty on failure.
std::string zlib(std::string_view bytes);

// The zlib streams of several inputs, made on worker threads when there are
// many; the bytes equal `zlib` of each input.
std::vector<std::string> zlib_all(const std::vector<std::string_view>& inputs);

// `v` with exactly two decimals, rounded from the stored value with exact
// ties to even; not finite: "0.00".
void append_number(std::string& out, float v);
std::string number(float v);

// Four upper-case hexadecimal digits.
void append_hex4(std::string& out, std::uint32_t v);

// The text's UTF-16BE code units in hexadecimal, with a leading FEFF when
// `bom` is set.
std::string utf16_hex(std::string_view text, bool bom);

// Consumes the objects, releasing each one's data once it is written.
std::string serialize(std::vector<std::optional<Obj>> objects, std::size_t info_number);

// Consumes the model: page contents are released once compressed.
std::string assemble(model::Model m);

namespace fonts {
// The text for the inside of a PDF literal string: "(", ")" and the backslash
// get a backslash in front; nothing else changes.
std::string escape_string(std::string_view text);
}  // namespace fonts

// The /W text of a CIDFontType2 (with its leading space), empty for no widths.
std::string widths_text(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& widths);

// The ToUnicode CMap text of a font.
std::string cmap_text(const std::map<std::uint16_t, std::string>& to_unicode);

}  // namespace pdf::writer
