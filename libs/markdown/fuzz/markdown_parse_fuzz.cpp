// Any bytes: the note parser and the frontmatter reader finish, and every
// item lies inside the text, in (start, end) order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "markdown/document.hpp"
#include "markdown/frontmatter.hpp"
#include "markdown/links.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const markdown::Document doc = markdown::parse(text);
  if (doc.text != text) std::abort();
  for (std::size_t i = 0; i < doc.items.size(); ++i) {
    const markdown::Item& it = doc.items[i];
    // Checking start <= end first means the bound on `end` covers `start` as well.
    if (it.start > it.end || it.end > text.size()) std::abort();
    if (i > 0) {
      const markdown::Item& p = doc.items[i - 1];
      // Equal ranges may follow each other, but at the same start the shorter must come first:
      // (3,5) then (3,7) passes, (3,7) then (3,5) aborts.
      if (p.start > it.start || (p.start == it.start && p.end > it.end)) std::abort();
    }
  }
  if (doc.frontmatter && (doc.frontmatter->range.start != 0 || doc.frontmatter->range.end > text.size())) std::abort();
  const auto fm = markdown::frontmatter::yaml::parse(text);
  // The note parser and the frontmatter reader must agree on whether the text has a block.
  if (fm.has_value() != doc.frontmatter.has_value()) std::abort();
  (void)markdown::links::anchor(text.substr(0, 4096));
  return 0;
}
