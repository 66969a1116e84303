// The textual checks of a vault-relative path, made without touching the file
// system. `/` and `\` both separate components; there is no length limit.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "vault/error.hpp"

namespace vault::pathguard {

// The normal form: components joined by `/`, no empty or `.` component, never
// empty. Refuses with `Outside` (carrying the input) a NUL byte, the empty
// text, a leading `/` or `\`, a drive prefix such as `C:`, a `..` component
// and a text made only of `.` components and separators.
std::expected<std::string, Error> normalise(std::string_view path);

// True when the path normalises and its first component is exactly `name`.
bool starts_in(std::string_view path, std::string_view name);

}  // namespace vault::pathguard
