/*
 * Writes a double as the fewest digits that read back to the same value. Both formatters first
 * divert NaN and infinities, which have no digits to place, then split the rest into digits and
 * exponent with shortest() and lay those out with positional() or in exponent form.
 */
#include "json/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace json {

namespace {

// Shortest round-trip digits and decimal exponent: x = d.ddd × 10^exp.
struct Digits {
  // Room to spare: a double's shortest form needs at most 17 significant digits.
  char digits[24];
  int count = 0;
  int exp = 0;
  bool negative = false;
};

Digits shortest(double x) {
  Digits d;
  d.negative = std::signbit(x);
  char buf[40];
  // No precision is passed, so to_chars picks the shortest round-trip form; fabs keeps the sign
  // out of the digits.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  const char* p = buf;
  const char* end = r.ptr;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') d.digits[d.count++] = *p;
  if (p < end) d.exp = std::atoi(std::string(p + 1, end).c_str());
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;  // "0e+00" and friends
  return d;
}

bool non_finite(double x, std::string& out) {
  if (std::isnan(x)) {
    out = "NaN";
    return true;
  }
  if (std::isinf(x)) {
    out = x < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

// Digits placed around the point at decimal exponent `exp`; `min_fraction`
// is 1 for "5.0", 0 for "5".
std::string positional(const Digits& d, int min_fraction) {
  std::string out;
  if (d.negative) out.push_back('-');
  int int_digits = d.exp + 1;  // digits before the point
  // 0.00123 has exp -3, so int_digits is -2: "0.", two zeros, then "123".
  if (int_digits <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-int_digits), '0');
    out.append(d.digits, static_cast<std::size_t>(d.count));
    return out;
  }
  // 1200 is held as "12" with exp 3: int_digits is 4, so two zeros follow.
  if (d.count <= int_digits) {
    out.append(d.digits, static_cast<std::size_t>(d.count));
    out.append(static_cast<std::size_t>(int_digits - d.count), '0');
    if (min_fraction > 0) out += ".0";
    return out;
  }
  out.append(d.digits, static_cast<std::size_t>(int_digits));
  out.push_back('.');
  out.append(d.digits + int_digits, static_cast<std::size_t>(d.count - int_digits));
  return out;
}

}  // namespace

std::string format_double(double x) {
  std::string out;
  if (non_finite(x, out)) return out;
  Digits d = shortest(x);
  // 1e15 is written out as "1000000000000000.0", while 1e16 becomes "1e16" and 0.00001 becomes
  // "1e-5".
  if (x == 0 || (d.exp >= -4 && d.exp < 16)) return positional(d, 1);
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  out.push_back('e');
  out += std::to_string(d.exp);
  return out;
}

// Never uses an exponent, so 1e300 takes 301 characters.
std::string format_double_plain(double x) {
  std::string out;
  if (non_finite(x, out)) return out;
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  return positional(shortest(x), 0);
}

}  // namespace json
