// Texts shown in messages: the quoted form of names and OS error text.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The text between double quotes, with `\"`, `\\`, `\t`, `\n`, `\r`, `\0`,
// and `\u{hex}` for control, format, separator (not the plain space),
// surrogate, private-use, unassigned and Grapheme_Extend characters. Bytes
// that are not UTF-8 show as U+FFFD (one per maximal invalid subpart).
std::string quoted(std::string_view s);

// "{system description} (os error {n})", e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace text
