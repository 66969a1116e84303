// Default text of scalars and keys built in code.
#pragma once

#include <string>
#include <string_view>

#include "tomldoc/item.hpp"

namespace tomldoc::detail {

void append_basic_string(std::string& out, std::string_view s);
void append_key(std::string& out, const Key& key);  // repr, else bare or basic-quoted name
void append_float(std::string& out, double v);
void append_datetime(std::string& out, const DateTime& dt);

}  // namespace tomldoc::detail
