// Any bytes as query text: parsing returns a query or an error, never
// crashes, and a parsed query runs against a small index.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "index/search/query.hpp"
#include "index/search/search_index.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static vt::index::search::SearchIndex* index = [] {
    auto* s = new vt::index::search::SearchIndex();
    (void)s->update("a.md", "# Alpha\nbeta gamma #tag/x\n- [ ] task one\n");
    (void)s->update("b/c.md", "---\ntags: [t]\n---\n```\ncode\n```\nAlpha beta\n\nend\n");
    return s;
  }();
  for (bool match_case : {false, true}) {
    auto q = vt::index::search::query::SearchQuery::parse_with(text, match_case);
    if (q) (void)index->search(*q, 5);
    else (void)q.error().message();
  }
  return 0;
}
