// The label of a code fence's opening line: the first word after a run of
// at least three backticks or tildes that opens the line.
#pragma once

#include <optional>
#include <string_view>

namespace engine::batch::labels {

// A piece of `opening_line`, or none when the line does not open with such
// a run or nothing but white space follows it. The line is taken as it is:
// callers strip a fence's indentation first.
std::optional<std::string_view> fence_label(std::string_view opening_line);

// Where a label goes in an opening line: after its leading white space and
// the run of backticks and tildes that follows.
std::size_t label_point(std::string_view opening_line);

}  // namespace engine::batch::labels
