// The usage errors the subcommand parsers share.
#pragma once

#include <string>
#include <string_view>

#include "cli/error.hpp"

namespace cli::args {

// A usage error followed by the help hint.
error::Error hinted_usage(std::string message);
// "unknown option `{text}` for `{subcommand}`", hinted.
error::Error unknown_option(std::string_view text, std::string_view subcommand);

}  // namespace cli::args
