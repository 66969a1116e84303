// Formatting into an existing buffer, for callers that build a larger text.
#pragma once

#include <string>
#include <string_view>

#include "templates/date.hpp"

namespace templates::format {

void append_formatted(std::string& out, const date::DateTime& dt, std::string_view fmt);

}  // namespace templates::format
