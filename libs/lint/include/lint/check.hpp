// The one entry point of the linter: scan one note, run the rules that are
// on, drop the dismissed issues and sort the rest by position. Pure: no
// files, no clock, no global state; never fails; linear in the note, which
// is scanned only up to 2 MiB and 200000 lines.
#pragma once

#include <string_view>
#include <vector>

#include "lint/context.hpp"
#include "lint/model.hpp"

namespace lint {

struct Checked {
  // By start of range, then rule id; at most 2000.
  std::vector<model::Issue> issues;
  // The rules reported 2000 issues, the cap, before dismissed ones were
  // dropped: the note may have more.
  bool capped = false;
};

Checked check(std::string_view text, const model::Context& context);

}  // namespace lint
