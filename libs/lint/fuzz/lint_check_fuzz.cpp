// Any bytes as a note: the check never fails, its issues are sorted, at most
// 2000, inside the text; applying every safe fix keeps valid UTF-8 valid;
// learning and reading the bytes as a state file never fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "lint/check.hpp"
#include "lint/fix.hpp"
#include "lint/learn.hpp"
#include "lint/state.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const auto titles = std::make_shared<const lint::titles::Titles>(
      std::vector<lint::model::Title>{{"a/Plan.md", "Plan"}, {"Ideas.md", "Ideas"}});
  lint::model::Context ctx;
  ctx.titles = titles;
  ctx.path = "a/note.md";
  ctx.rules.enabled["spelling"] = true;
  ctx.known_words = std::make_shared<lint::model::KnownWords>(std::vector<std::string>{"plan", "ideas", "note"});
  const auto checked = lint::check(text, ctx);
  if (checked.issues.size() > 2000) std::abort();
  for (std::size_t i = 0; i < checked.issues.size(); ++i) {
    const auto& issue = checked.issues[i];
    if (issue.range.start > issue.range.end || issue.range.end > text.size()) std::abort();
    if (i > 0 && checked.issues[i - 1].range.start > issue.range.start) std::abort();
  }
  const auto fixed = lint::fix::apply_all_safe(text, checked.issues);
  if (text::is_utf8(text) && !text::is_utf8(fixed.text)) std::abort();
  (void)lint::learn::learn(text);
  (void)lint::state::read(text);
  return 0;
}
