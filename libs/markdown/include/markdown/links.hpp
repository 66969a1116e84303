// Normal forms of link texts and headings: splitting a wiki-link text,
// decoding and classifying Markdown destinations, and heading anchors.
// All pure; none fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace markdown::links {

struct LinkTarget {
  std::string target;
  std::optional<std::string> subpath;  // after the first `#`
  std::optional<std::string> alias;    // after the first `|`
  bool operator==(const LinkTarget&) const = default;
};

// The alias is split off at the first `|` (trailing backslashes of the link
// part dropped), then the subpath at the first `#`. Nothing is trimmed.
LinkTarget parse_link_target(std::string_view inner);

// False for `//host`, an `@` before the first `/`, `#` or `?`, and a URL
// scheme; true otherwise (the empty text and a bare fragment included).
bool is_internal_dest(std::string_view dest);

// The words of a heading's inline text joined by single spaces, markup,
// HTML and line breaks dropped (plain CommonMark, no extensions).
std::string anchor(std::string_view heading);

// Appends each white-space separated word of `s`, one space between words.
void push_words(std::string& out, std::string_view s);

}  // namespace markdown::links
