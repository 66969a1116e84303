// The parameter readers every handler shares.
#include <gtest/gtest.h>

#include <string>

#include "commands/toolkit.hpp"

namespace {

using json::Value;

// None of the cases passes 7 as `limit`, so an expected "7" can only come from the fallback
// argument, which is used for a null `params` as well as for an object without the key.
TEST(Toolkit, BoundedParamReadsAbsentInRangeAndRefusesTheRest) {
  struct Case {
    Value params;
    std::uint64_t min, max;
    std::string expected;  // the number, or the refusal's message
  };
  // The refusal's wording depends on the range: 11 against 0..10 names only the maximum, while 0
  // against 1..10 names both bounds. The 20-digit case is the largest 64-bit unsigned value and
  // must be printed as such, not wrapped to -1.
  const Case cases[] = {
      {Value(), 0, 10, "7"},
      {Value::object(), 1, 10, "7"},
      {{{"limit", 0}}, 0, 10, "0"},
      {{{"limit", 10}}, 1, 10, "10"},
      {{{"limit", 11}}, 0, 10, "`limit` is 11, the maximum is 10"},
      {{{"limit", 0}}, 1, 10, "`limit` is 0, it must be from 1 to 10"},
      {{{"limit", 18446744073709551615u}}, 1, 10, "`limit` is 18446744073709551615, it must be from 1 to 10"},
      {{{"limit", -3}}, 0, 10, "`limit` is -3, it must be from 0 up"},
      {{{"limit", -1}}, 1, 10, "`limit` is -1, it must be from 1 up"},
      {{{"limit", 2.5}}, 0, 10, "`limit` must be an integer"},
      {{{"limit", nullptr}}, 0, 10, "`limit` must be an integer"},
      {{{"limit", "3"}}, 0, 10, "`limit` must be an integer"},
  };
  for (const auto& c : cases) {
    auto got = engine::commands::bounded_param(c.params, "limit", c.min, c.max, 7);
    if (got) {
      EXPECT_EQ(std::to_string(*got), c.expected) << c.params.dump();
    } else {
      EXPECT_EQ(got.error().code, "invalid_params");
      EXPECT_EQ(got.error().message, c.expected) << c.params.dump();
    }
  }
}

}  // namespace
