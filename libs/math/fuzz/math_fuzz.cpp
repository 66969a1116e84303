// Any bytes: parse, lay out in both styles, and render the draw list.
// Parsing either succeeds or reports an error at a byte inside the input;
// layout never fails and, with finite glyph measures, gives finite sizes
// and positions; rendering never fails.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "math/layout.hpp"
#include "math/render.hpp"
#include "math/syntax/parse.hpp"
#include "math/table_metrics.hpp"

namespace {

bool finite(float v) { return std::isfinite(v); }

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

void check_finite(const math::draw::MathBox& box) {
  if (!finite(box.width) || !finite(box.height) || !finite(box.depth)) std::abort();
  for (const auto& item : box.items) {
    const bool ok = std::visit(
        overloaded{
            [](const math::draw::Glyphs& g) { return finite(g.x) && finite(g.y) && finite(g.size); },
            [](const math::draw::Rule& r) { return finite(r.x) && finite(r.y) && finite(r.w) && finite(r.h); },
            [](const math::draw::Path& p) {
              bool all = finite(p.stroke);
              for (const auto& pt : p.points) all = all && finite(pt.x) && finite(pt.y);
              return all;
            },
        },
        item);
    if (!ok) std::abort();
  }
}

}  // namespace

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
    check_finite(box);
    // Every text in a draw list is valid UTF-8, so writing it cannot fail.
    if (!json::write_compact(math::command::draw_list(box))) std::abort();
  }
  return 0;
}
