// Unicode character properties and case mapping (ICU-backed, ASCII fast paths).
// Every function is total: any code point, any bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

bool is_white_space(char32_t c);   // the White_Space property
bool is_alphabetic(char32_t c);    // the Alphabetic property
bool is_numeric(char32_t c);       // general categories Nd, Nl, No
bool is_alphanumeric(char32_t c);  // is_alphabetic || is_numeric
bool is_lowercase(char32_t c);      // the Lowercase property
bool is_uppercase(char32_t c);      // the Uppercase property
bool is_grapheme_extend(char32_t c);  // the Grapheme_Extend property

// General category as the two-letter abbreviation ("Lu", "Nd", "Cn", ...).
std::string_view general_category(char32_t c);

// Trimming by the White_Space property; the result views the input. Bytes
// that are not UTF-8 are never trimmed.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Full case mapping of a whole text (SpecialCasing, Final_Sigma for lower),
// language-neutral. Bytes that are not UTF-8 are copied unchanged.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// Full lower/upper mapping of one character, without context (no
// Final_Sigma), appended as UTF-8.
void append_lower(std::string& out, char32_t c);
void append_upper(std::string& out, char32_t c);

}  // namespace text
