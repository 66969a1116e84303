// Any bytes: the strict reader either refuses them with a positioned message
// or gives a value that both writers spell and that reads back equal; the
// source-order document agrees with the plain reader; the depth cap holds.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "json/document.hpp"
#include "json/json.hpp"
#include "json/view.hpp"

namespace {

std::size_t depth_of(const json::Value& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json::Value*, std::size_t>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [v, d] = stack.back();
    stack.pop_back();
    if (!v->is_array() && !v->is_object()) continue;
    if (d + 1 > deepest) deepest = d + 1;
    for (const auto& e : *v) stack.emplace_back(&e, d + 1);
  }
  return deepest;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t cap = data[0] % 40;  // first byte: the depth cap
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto v = json::parse(text, cap);
  auto doc = json::Document::parse(text, cap);
  check(v.has_value() == doc.has_value());
  if (!v) {
    check(doc.error().message == v.error().message);
    check(v.error().line >= 1);
    return 0;
  }
  check(depth_of(*v) <= cap);
  check(json::to_value(doc->root()) == *v);  // duplicates: the last one wins in both

  for (auto written : {json::write_compact(*v), json::write_pretty(*v)}) {
    check(written.has_value());
    auto back = json::parse(*written, cap);
    check(back.has_value());
    check(*back == *v);
    auto again = json::write_compact(*back);
    check(again.has_value() && *again == *json::write_compact(*v));
  }
  return 0;
}
