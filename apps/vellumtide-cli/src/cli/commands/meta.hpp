// The hint that follows a usage error. The usage text itself is built from
// the subcommands' homes (`args::help_text`).
#pragma once

#include <string_view>

namespace cli::commands::meta {

inline constexpr std::string_view HINT = "try `vellumtide-cli help`";

}  // namespace cli::commands::meta
