// Any bytes as query text: parsing returns a query or an error, never
// crashes, and a parsed query runs against a small index and answers at
// most the limit of hits, each a distinct note of the index, with finite
// scores in non-increasing order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "index/search/query.hpp"
#include "index/search/search_index.hpp"

namespace {

constexpr std::size_t kLimit = 5;
const std::set<std::string> kPaths = {"a.md", "b/c.md", "d.md"};

void check_hits(const std::vector<vt::index::search::rank::Hit>& hits) {
  if (hits.size() > kLimit) std::abort();
  std::set<std::string> seen;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (!kPaths.contains(hits[i].path) || !seen.insert(hits[i].path).second) std::abort();
    if (!std::isfinite(hits[i].score)) std::abort();
    if (i > 0 && hits[i].score > hits[i - 1].score) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static vt::index::search::SearchIndex* index = [] {
    auto* s = new vt::index::search::SearchIndex();
    (void)s->update("a.md", "# Alpha\nbeta gamma #tag/x\n- [ ] task one\n");
    (void)s->update("b/c.md", "---\ntags: [t]\n---\n```\ncode\n```\nAlpha beta\n\nend\n");
    (void)s->update("d.md", "beta beta beta alpha [[a]] #t\n> [!note] gamma\n");
    return s;
  }();
  for (bool match_case : {false, true}) {
    auto q = vt::index::search::query::SearchQuery::parse_with(text, match_case);
    if (q) check_hits(index->search(*q, kLimit));
    else (void)q.error().message();
  }
  return 0;
}
