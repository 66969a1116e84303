// Any bytes: parse, lay out in both styles, and render the draw list.
// Parsing either succeeds or reports an error at a byte inside the input;
// layout and rendering never fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "math/layout.hpp"
#include "math/render.hpp"
#include "math/syntax/parse.hpp"
#include "math/table_metrics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view src(reinterpret_cast<const char*>(data), size);
  auto root = math::syntax::parse::parse(src);
  if (!root) {
    const auto& e = root.error();
    if (e.kind != math::error::Error::Kind::TooLong && e.at > size) std::abort();
    (void)e.message();
    return 0;
  }
  const math::TableMetrics metrics;
  for (auto style : {math::layout::Style::Display, math::layout::Style::Text}) {
    auto box = math::layout::node_box(*root, style, metrics, 12).first;
    math::layout::merge_runs(box.items, metrics);
    // Every text in a draw list is valid UTF-8, so writing it cannot fail.
    if (!json::write_compact(math::command::draw_list(box))) std::abort();
  }
  return 0;
}
