/*
 * Fills pages greedily with slots, then hands trailing slots back to the next page where a keep
 * rule asks for it. A first pass measures the keep-together groups, so the filling loop can decide
 * at a group's first slot whether to move it whole. Placements are distances down from the top of
 * the text area.
 */
#include "layout/paginate.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace pdf::layout {

namespace {
constexpr float kRuleGap = 6, kRuleHeight = 6;
constexpr std::size_t kMaxPages = 2000;
}  // namespace

float Slot::space() const {
  if (auto* l = std::get_if<Line>(&value)) return l->gap_before + l->height;
  if (auto* i = std::get_if<Image>(&value)) return i->gap_before + i->height;
  return kRuleGap + kRuleHeight;
}

namespace paginate {

namespace {

bool kept_together(const Slot& s) {
  const Line* l = s.line();
  return l && l->panel && l->panel->keep_together;
}

std::pair<float, float> gap_and_height(const Slot& s) {
  if (auto* l = std::get_if<Line>(&s.value)) return {l->gap_before, l->height};
  if (auto* i = std::get_if<Image>(&s.value)) return {i->gap_before, i->height};
  return {kRuleGap, kRuleHeight};
}

}  // namespace

std::expected<std::vector<Page>, error::Error> paginate(const std::vector<Slot>& slots, float available) {
  const std::size_t n = slots.size();
  // Keep-together groups: the first slot of each run and the run's space.
  std::vector<std::size_t> group_start(n, SIZE_MAX);
  // Slots outside a group keep SIZE_MAX as their start, so they never match the group test in the
  // filling loop.
  std::vector<float> group_total(n, 0);
  for (std::size_t i = 0; i < n;) {
    if (!kept_together(slots[i])) {
      ++i;
      continue;
    }
    std::uint32_t g = slots[i].line()->panel->group;
    std::size_t j = i;
    float total = 0;
    while (j < n && kept_together(slots[j]) && slots[j].line()->panel->group == g) total += slots[j++].space();
    // Only a group's first slot has `group_start` equal to its own index. With 700 available and
    // 500 used, a group of 250 is moved there, since 750 is too much; one of 800 fits no page and
    // is split like other slots.
    for (std::size_t k = i; k < j; ++k) group_start[k] = i, group_total[k] = total;
    i = j;
  }

  std::vector<Page> pages;
  std::size_t start = 0;
  while (start < n) {
    // 1. Fill.
    std::size_t end = start + 1;
    // The first slot is taken whatever its height, so every page makes progress.
    float used = slots[start].space();
    while (end < n) {
      float s = slots[end].space();
      if (used + s > available) break;
      // A group that would fit on a page of its own but not in what is
      // left here starts the next page.
      if (group_start[end] == end && group_total[end] <= available && used + group_total[end] > available) break;
      used += s;
      ++end;
    }
    // 2. Keep with next.
    while (end - start > 1 && slots[end - 1].keep_with_next) --end;
    // 3. Orphans.
    if (end - start > 1 && end < n && slots[end - 1].block == slots[end].block) {
      // The count runs back past this page's start, so a block begun on an earlier page is not
      // taken for an orphan. Only a block's first slot standing alone is moved.
      std::uint32_t b = slots[end - 1].block;
      std::size_t run = 1;
      while (run < end && slots[end - 1 - run].block == b) ++run;
      if (run == 1) --end;
    }
    // 4. Place.
    Page page;
    float depth = 0;
    for (std::size_t i = start; i < end; ++i) {
      auto [gap, height] = gap_and_height(slots[i]);
      float top = depth + gap, bottom = top + height;
      // Positions are clamped to the page, while `depth` keeps the true sum.
      page.entries.push_back({i, std::min(top, available), std::min(bottom, available)});
      depth = bottom;
    }
    pages.push_back(std::move(page));
    // Tested after the append: 2,000 pages pass and the next one fails.
    if (pages.size() > kMaxPages) {
      return std::unexpected(error::Error::too_large(fmt::format("the note needs more than {} pages", kMaxPages)));
    }
    start = end;
  }
  // An empty flow still gives one blank page.
  if (pages.empty()) pages.emplace_back();
  for (auto& p : pages) p.used = p.entries.empty() ? 0 : p.entries.back().bottom;
  return pages;
}

}  // namespace paginate

}  // namespace pdf::layout
