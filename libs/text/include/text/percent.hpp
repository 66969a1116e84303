// Percent-encoding of URI text: decoding `%XX` escapes, and encoding a
// slash-separated path so that it stands as the authority and path of a
// URI. Pure functions; neither fails.
#pragma once

#include <string>
#include <string_view>

namespace text {

// `%XX` escapes decoded (either case of hex digits); the input unchanged
// when the result is not UTF-8. A `%` without two hex digits stays as it is.
std::string percent_decode(std::string_view s);

// Every byte but the ASCII letters and digits, `-._~`, the sub-delimiters
// `!$&'()*+,;=` and `/` written as `%XX` with upper-case hex digits, so
// each segment between slashes is a valid host or path segment and
// `percent_decode` gives the text back.
std::string percent_encode_path(std::string_view path);

}  // namespace text
