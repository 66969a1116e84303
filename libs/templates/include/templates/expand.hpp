// Template expansion: {{date}}, {{time}}, {{date:FORMAT}}, {{time:FORMAT}}
// and {{title}}.
//
// Everything else, unknown or unclosed placeholders included, is copied byte
// for byte. Expansion never fails and runs in one pass over the template.
#pragma once

#include <string>
#include <string_view>

#include "templates/date.hpp"

namespace templates::expand {

struct Vars {
  std::string title;   // stands for {{title}}
  date::DateTime now;  // stands for the date and time placeholders
};

std::string expand(std::string_view tmpl, const Vars& vars);

}  // namespace templates::expand
