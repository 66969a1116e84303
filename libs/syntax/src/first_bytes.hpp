// The bytes a match of a pattern can start with, read from the pattern text,
// so that the line parser can skip a search that cannot succeed in a range.
// Conservative: any construct not understood here gives "any byte".
#pragma once

#include <bitset>
#include <optional>
#include <string_view>

namespace syntax::grammar {

using ByteSet = std::bitset<256>;

// None when a match could start with any byte (or could be empty).
std::optional<ByteSet> first_bytes(std::string_view pattern);

}  // namespace syntax::grammar
