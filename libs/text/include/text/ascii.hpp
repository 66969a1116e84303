// Byte-level lower-casing and checks of ASCII letters and control
// characters, shared by the readers of names, folders, keys and settings
// values. Nothing here allocates but `ascii_lower` of a text.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The byte with an ASCII capital letter lowered; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with its ASCII capital letters lowered; every other byte, UTF-8
// sequences included, as it is.
std::string ascii_lower(std::string_view s);

// Equal when the two texts differ only in the case of ASCII letters; every
// other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

// True when the UTF-8 text holds a control character: C0 (U+0000..U+001F),
// DEL (U+007F) or C1 (U+0080..U+009F).
bool has_control(std::string_view s);

}  // namespace text
