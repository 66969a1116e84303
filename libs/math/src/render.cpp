/*
 * Serves one render request: checks the JSON parameters, parses the source, lays the tree out and
 * returns the draw list as JSON. Control passes straight through these stages, and the first
 * failure ends the call: bad parameters give `invalid_params`, a formula the parser rejects gives
 * `invalid_math` with the parser's message. Measures come from the fixed table metrics, so no font
 * is consulted.
 */
#include "math/render.hpp"

#include <cmath>

#include <fmt/format.h>

#include "math/layout.hpp"
#include "math/syntax/parse.hpp"
#include "math/syntax/symbols.hpp"
#include "math/table_metrics.hpp"
#include "utf8_chars.hpp"

namespace math::command {
namespace {

// JSON has no infinity or NaN, so such a value is sent as null.
json::Value number(float v) {
  if (!std::isfinite(v)) return nullptr;
  return static_cast<double>(v);
}

Failure invalid_params(std::string message) { return {"invalid_params", std::move(message)}; }

json::Value item_json(const draw::Item& item) {
  return std::visit(
      [](const auto& it) -> json::Value {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, draw::Glyphs>) {
          return {{"baseline_y", number(it.y)},
                  {"face", std::string(syntax::symbols::face_name(it.face))},
                  {"kind", "glyphs"},
                  {"size", number(it.size)},
                  {"text", it.text},
                  {"x", number(it.x)}};
        } else if constexpr (std::is_same_v<T, draw::Rule>) {
          return {{"h", number(it.h)}, {"kind", "rule"}, {"w", number(it.w)}, {"x", number(it.x)}, {"y", number(it.y)}};
        } else {
          json::Value points = json::Value::array();
          for (const auto& p : it.points) points.push_back(json::Value::array({number(p.x), number(p.y)}));
          return {{"kind", "path"}, {"points", std::move(points)}, {"stroke", number(it.stroke)}};
        }
      },
      item);
}

}  // namespace

json::Value draw_list(const draw::MathBox& box) {
  json::Value items = json::Value::array();
  for (const auto& item : box.items) items.push_back(item_json(item));
  return {{"depth", number(box.depth)},
          {"height", number(box.height)},
          {"items", std::move(items)},
          {"width", number(box.width)}};
}

std::expected<json::Value, Failure> math_render(const json::Value& params) {
  const json::Value* src = nullptr;
  if (params.is_object()) {
    if (auto it = params.find("src"); it != params.end() && it->is_string()) src = &*it;
  }
  // Past this check `params` is known to be an object, which the `find` calls below rely on.
  if (!src) return std::unexpected(invalid_params("`src` must be a string"));
  const std::string& text = src->get_ref<const std::string&>();
  // Counted in characters, not bytes, and rejected here as a parameter error before the parser can
  // report its own length error.
  if (detail::count_chars(text) > syntax::parse::kMaxChars)
    return std::unexpected(invalid_params(fmt::format("`src` is longer than {} characters", syntax::parse::kMaxChars)));

  bool display = false;
  // A missing or non-boolean `display` is ignored and means text style, unlike `size`, where a
  // wrong type is an error.
  if (auto it = params.find("display"); it != params.end() && it->is_boolean()) display = it->get<bool>();

  float size = 12;
  if (auto it = params.find("size"); it != params.end() && !it->is_null()) {
    if (!it->is_number()) return std::unexpected(invalid_params("`size` must be a number"));
    const double wide = it->get<double>();
    if (!std::isfinite(wide)) return std::unexpected(invalid_params("`size` must be finite"));
    size = static_cast<float>(wide);
    // Checked after narrowing, so a positive double too small for a float, such as 1e-50, becomes
    // 0 and is rejected.
    if (!(size > 0 && size <= kMaxSize))
      return std::unexpected(invalid_params(fmt::format("`size` must be in (0, {}]", kMaxSize)));
  }

  auto root = syntax::parse::parse(text);
  if (!root) return std::unexpected(Failure{"invalid_math", root.error().message()});

  const TableMetrics metrics;
  const auto style = display ? layout::Style::Display : layout::Style::Text;
  auto [box, cls] = layout::node_box(*root, style, metrics, layout::size_rule(size));
  (void)cls;
  layout::merge_runs(box.items, metrics);
  return draw_list(box);
}

}  // namespace math::command
