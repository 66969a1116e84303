// Byte-level checks on ASCII letters and control characters, shared by the
// readers of names, folders and settings values.
#pragma once

#include <string_view>

namespace text {

// Equal when the two texts differ only in the case of ASCII letters; every
// other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

// True when the UTF-8 text holds a control character: C0 (U+0000..U+001F),
// DEL (U+007F) or C1 (U+0080..U+009F).
bool has_control(std::string_view s);

}  // namespace text
