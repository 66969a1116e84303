// Any input either parses or is refused with an error value; a parsed
// document renders back to exactly the input, and its rendering after an
// edit parses again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tomldoc/document.hpp"
#include "tomldoc/edit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = tomldoc::parse(text);
  if (!doc) return 0;
  if (doc->render() != text) std::abort();

  tomldoc::Document edited = *doc;
  tomldoc::expand_inline_tables(edited.root());
  tomldoc::merge_tables(edited.root(), doc->root());
  edited.root().set("fuzz_added", tomldoc::Item::integer(1));
  if (!tomldoc::parse(edited.render())) std::abort();
  return 0;
}
