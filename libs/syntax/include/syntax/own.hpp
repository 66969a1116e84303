// The program's own grammars for TOML and TypeScript, which the default set
// lacks: `.sublime-syntax` texts built into the program (their sources are
// libs/syntax/grammars/). The views are valid for the whole run.
#pragma once

#include <string_view>

namespace syntax::own {

std::string_view toml();
std::string_view typescript();

}  // namespace syntax::own
