// The scan over one text: every non-empty, non-overlapping match in text
// order, at most `limit`, or TooLarge when the visited set would exceed its
// bound.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "plan.hpp"
#include "regex/error.hpp"
#include "regex/regex.hpp"

namespace regex::detail {

// Calls `emit` with each match's start, end and (with `captures`) its slots.
std::expected<void, Error> scan(const Plan& plan, std::string_view text, std::size_t limit, bool captures,
                                const std::function<void(std::size_t, std::size_t, const std::vector<std::size_t>&)>& emit);

}  // namespace regex::detail
