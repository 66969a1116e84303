// Turning fixes into new text, safely: a set of edits that overlap, leave
// the text or cut a character is refused whole, so applying a fix never
// corrupts a note. Pure; arguments are left untouched.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lint/model.hpp"

namespace lint::fix {

// The edits sorted by (start, end), or absent unless every edit lies in the
// text on character boundaries and no two overlap or share a start.
std::optional<std::vector<const model::Edit*>> validated(std::string_view text,
                                                         std::vector<const model::Edit*> edits);
// The text with sorted edits spliced in; absent when they do not fit.
std::optional<std::string> splice(std::string_view text, std::span<const model::Edit* const> edits);
// The text with one fix applied; absent when its edits do not fit.
std::optional<std::string> apply(std::string_view text, const model::Fix& fix);

struct Applied {
  std::string text;
  std::size_t applied = 0;
  std::size_t skipped = 0;  // safe fixes that collided with ones already taken
};

// The main fix of every issue whose fix is safe and has edits, taken whole
// from the end of the text backwards, each unless it collides with those
// already taken. Never fails.
Applied apply_all_safe(std::string_view text, std::span<const model::Issue> issues);

}  // namespace lint::fix
