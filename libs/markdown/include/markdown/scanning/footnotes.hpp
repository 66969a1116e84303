// Footnote references `[^label]`, definitions `[^label]:` at a line's content
// start, and inline footnotes `^[text]`, found in the raw text against a work
// budget of 32 bytes per text byte plus 4096, so no text makes it slow.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "markdown/document.hpp"
#include "markdown/scanning/math_scan.hpp"

namespace markdown::scanning::footnotes {

inline constexpr std::size_t kMaxLabel = 100;
inline constexpr std::size_t kMaxInline = 2000;

class Pass {
 public:
  Pass(std::string_view text, const math_scan::Covered& covered, const std::vector<std::size_t>& item_starts);

  // Runs the pass; the items in text order.
  std::vector<Item> run();

  // Whether pos is the first content position of its line; charges the line
  // part before pos to the budget.
  bool at_content_start(std::size_t pos);

  std::size_t budget() const { return budget_; }

 private:
  bool charge(std::size_t n);
  bool reference(std::size_t p);
  bool inline_note(std::size_t p);
  bool step_wiki(std::size_t p, bool embed);

  std::string_view text_;
  const math_scan::Covered& covered_;
  const std::vector<std::size_t>& starts_;
  std::vector<Item> items_;
  std::size_t budget_;
  std::size_t pos_ = 0;
};

std::vector<Item> footnote_pass(std::string_view text, const math_scan::Covered& covered,
                                const std::vector<std::size_t>& item_starts);

}  // namespace markdown::scanning::footnotes
