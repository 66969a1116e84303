// The heading anchor with a parser the caller keeps between headings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commonmark/commonmark.hpp"

namespace markdown::links {

std::string anchor_with(std::optional<cm::Parser>& parser, std::string_view heading);

}  // namespace markdown::links
