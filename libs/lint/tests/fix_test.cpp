/*
 * Checks how edits change a text, one fix at a time through `apply` and a list of issues through
 * `apply_all_safe`. An edit is a new text with a half-open byte range of the old one. A fix whose
 * edits do not fit is refused whole; in a list it is counted as skipped and the others still
 * apply.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lint/fix.hpp"

namespace {

using lint::model::Edit;
using lint::model::Fix;
using lint::model::Issue;

Fix safe(std::vector<Edit> edits) { return Fix{"f", std::move(edits), true}; }

Issue with(Fix f) {
  Issue i;
  i.fix = std::move(f);
  return i;
}

TEST(Apply, RefusesEditsThatDoNotFit) {
  EXPECT_EQ(lint::fix::apply("abc", safe({{"X", {2, 3}}})), "abX");
  EXPECT_FALSE(lint::fix::apply("abc", safe({{"X", {2, 4}}})));
  // The two bytes are one character, so a range from 1 would cut it.
  EXPECT_FALSE(lint::fix::apply("\xC3\xA9", safe({{"X", {1, 2}}})));
  EXPECT_FALSE(lint::fix::apply("abc", safe({{"X", {2, 1}}})));
  EXPECT_FALSE(lint::fix::apply("abc", safe({{"X", {0, 2}}, {"Y", {1, 3}}})));
  // An insertion at 1 collides with a replacement that starts there.
  EXPECT_FALSE(lint::fix::apply("abc", safe({{"X", {1, 1}}, {"Y", {1, 2}}})));
  // Ranges refer to the original text, so the order of the list does not matter.
  EXPECT_EQ(lint::fix::apply("abc", safe({{"Y", {1, 2}}, {"X", {0, 1}}})), "XYc");
  EXPECT_EQ(lint::fix::apply("abc", Fix{"Create note", {}, false}), "abc");
}

TEST(ApplyAllSafe, TakesWholeFixesFromTheEndAndCountsCollisions) {
  // Two insertions at one position: the later issue comes first in the
  // order (same start, stable) only if listed first; the first listed wins.
  std::vector<Issue> same_spot = {with(safe({{"1", {1, 1}}})), with(safe({{"2", {1, 1}}}))};
  auto r = lint::fix::apply_all_safe("ab", same_spot);
  EXPECT_EQ(r.text, "a1b");
  EXPECT_EQ(r.applied, 1u);
  EXPECT_EQ(r.skipped, 1u);

  std::vector<Issue> overlapping_self = {with(safe({{"x", {0, 2}}, {"y", {1, 3}}}))};
  r = lint::fix::apply_all_safe("abc", overlapping_self);
  EXPECT_EQ(r.text, "abc");
  EXPECT_EQ(r.skipped, 1u);

  // Both would collide with the range of `A`, but neither an unsafe fix nor an extra one is taken
  // or counted: 3 applied, 0 skipped.
  Issue unsafe = with(Fix{"u", {{"U", {0, 1}}}, false});
  Issue extra_only;
  extra_only.extra_fixes.push_back(safe({{"E", {0, 1}}}));
  std::vector<Issue> spread = {with(safe({{"A", {0, 1}}})), unsafe, extra_only, with(safe({{"C", {2, 3}}})),
                               with(safe({{"B", {1, 2}}}))};
  r = lint::fix::apply_all_safe("abc", spread);
  EXPECT_EQ(r.text, "ABC");
  EXPECT_EQ(r.applied, 3u);
  EXPECT_EQ(r.skipped, 0u);

  std::vector<Issue> cut_char = {with(safe({{"x", {1, 2}}}))};
  r = lint::fix::apply_all_safe("\xC3\xA9", cut_char);
  EXPECT_EQ(r.text, "\xC3\xA9");
  EXPECT_EQ(r.skipped, 1u);
  EXPECT_EQ(lint::fix::apply_all_safe("abc", {}).text, "abc");
}

}  // namespace
