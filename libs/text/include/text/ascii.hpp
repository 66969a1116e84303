// Byte-level lower-casing and checks of ASCII letters and control
// characters, shared by the readers of names, folders, keys and settings
// values. Nothing here allocates but the lowered and raised copies of a text.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The byte with an ASCII capital letter lowered; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal when the two texts differ only in the case of ASCII letters; every
// other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);
// A copy with A to Z mapped onto a to z (or the other way); every other
// byte, UTF-8 sequences included, unchanged.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

// True when the UTF-8 text holds a control character: C0 (U+0000..U+001F),
// DEL (U+007F) or C1 (U+0080..U+009F).
bool has_control(std::string_view s);

}  // namespace text
