// Spelling of 64-bit floats as the shortest decimal text that reads back as
// the same value. Both functions are total and allocation-light.
#pragma once

#include <string>

namespace json {

// The JSON writer's spelling. Positional with at least one digit after the
// point when 1e-4 <= |x| < 1e16 or x is zero ("5.0", "0.25", "0.0001",
// "1234567890123456.0", "-0.0"); otherwise the digits with a point after the
// first one when there are more, "e" and the exponent, minus sign only when
// negative ("1e16", "1.5e-5", "-2.5e20"). Not-finite values give "NaN",
// "inf" and "-inf" (the JSON writer writes those as null instead).
std::string format_double(double x);

// Positional spelling, never an exponent, no fraction when whole: "3",
// "2.5", "1e21" as a one and 21 zeros, "0.0000001". Not-finite values as
// `format_double`.
std::string format_double_plain(double x);

}  // namespace json
