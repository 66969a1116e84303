// Golden form of a parsed note: one line per item, its diagnostic text and
// the source it covers, e.g. `Tag { name: "a" } [#a]`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "markdown/document.hpp"

namespace markdown::testing {

inline std::string golden(std::string_view text, const std::vector<Item>& items) {
  std::string out;
  for (const Item& it : items) {
    out += it.kind.debug();
    out += " [";
    out.append(text.substr(it.start, it.end - it.start));
    out += "]\n";
  }
  return out;
}

inline std::string golden(std::string_view text) {
  const Document d = parse(text);
  for (std::size_t i = 0; i < d.items.size(); ++i) {
    const Item& it = d.items[i];
    EXPECT_LE(it.start, it.end);
    EXPECT_LE(it.end, text.size());
    if (i > 0) {
      const Item& p = d.items[i - 1];
      EXPECT_TRUE(p.start < it.start || (p.start == it.start && p.end <= it.end)) << "items out of order";
    }
  }
  return golden(text, d.items);
}

struct GoldenCase {
  const char* name;
  std::string text;
  std::string want;
};

}  // namespace markdown::testing
