// Byte-level checks on ASCII letters and control characters, shared by the
// readers of names, folders and settings values.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Equal when the two texts differ only in the case of ASCII letters; every
// other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);
// A copy with A to Z mapped onto a to z (or the other way); every other
// byte unchanged.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

// True when the UTF-8 text holds a control character: C0 (U+0000..U+001F),
// DEL (U+007F) or C1 (U+0080..U+009F).
bool has_control(std::string_view s);

}  // namespace text
