// Duplicating a note or another file under the first free copy name
// ("a copy.md", "a copy 2.md", ... up to 10000). The copy is made from the
// bytes on disk (unsaved buffer edits are not copied) and indexed; nothing is
// written before every check that could refuse the copy has passed.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "engine/error.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::vault::duplicate {

inline constexpr std::size_t kMaxCopies = 10000;

// The n-th copy name (n from 1) of a normalised source path. The extension
// is what follows the last "." of the final path component, a leading dot
// of that component not counting; a path with no "." at all gets "md", any
// other path without an extension gets none.
std::string copy_name(std::string_view source, std::size_t n);

// Returns the path of the new copy.
std::expected<std::string, error::Error> duplicate_note(session::Session& s, std::string_view path);

}  // namespace engine::vault::duplicate
