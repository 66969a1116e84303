#include "math/render.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "math/layout.hpp"
#include "math/syntax/parse.hpp"
#include "math/syntax/symbols.hpp"
#include "math/table_metrics.hpp"
#include "utf8_chars.hpp"

namespace math::command {
namespace {

json::Value number(float v) {
  if (!std::isfinite(v)) return nullptr;
  return static_cast<double>(v);
}

Failure invalid_params(std::string message) { return {"invalid_params", std::move(message)}; }

// Objects are filled member by member: an initializer list would copy every
// value once more, which shows on draw lists of thousands of items.
json::Value item_json(const draw::Item& item) {
  json::Value obj(json::Value::value_t::object);
  auto& members = obj.get_ref<json::Value::object_t&>();
  std::visit(
      [&members](const auto& it) {
        using T = std::decay_t<decltype(it)>;
        if constexpr (std::is_same_v<T, draw::Glyphs>) {
          members.emplace("baseline_y", number(it.y));
          members.emplace("face", syntax::symbols::face_name(it.face));
          members.emplace("kind", "glyphs");
          members.emplace("size", number(it.size));
          members.emplace("text", it.text);
          members.emplace("x", number(it.x));
        } else if constexpr (std::is_same_v<T, draw::Rule>) {
          members.emplace("h", number(it.h));
          members.emplace("kind", "rule");
          members.emplace("w", number(it.w));
          members.emplace("x", number(it.x));
          members.emplace("y", number(it.y));
        } else {
          json::Value points(json::Value::value_t::array);
          auto& list = points.get_ref<json::Value::array_t&>();
          list.reserve(it.points.size());
          for (const auto& p : it.points) {
            json::Value pair(json::Value::value_t::array);
            pair.get_ref<json::Value::array_t&>().reserve(2);
            pair.push_back(number(p.x));
            pair.push_back(number(p.y));
            list.push_back(std::move(pair));
          }
          members.emplace("kind", "path");
          members.emplace("points", std::move(points));
          members.emplace("stroke", number(it.stroke));
        }
      },
      item);
  return obj;
}

}  // namespace

json::Value draw_list(const draw::MathBox& box) {
  json::Value items(json::Value::value_t::array);
  auto& list = items.get_ref<json::Value::array_t&>();
  list.reserve(box.items.size());
  for (const auto& item : box.items) list.push_back(item_json(item));
  json::Value out(json::Value::value_t::object);
  auto& members = out.get_ref<json::Value::object_t&>();
  members.emplace("depth", number(box.depth));
  members.emplace("height", number(box.height));
  members.emplace("items", std::move(items));
  members.emplace("width", number(box.width));
  return out;
}

std::expected<json::Value, Failure> math_render(const json::Value& params) {
  const json::Value* src = nullptr;
  if (params.is_object()) {
    if (auto it = params.find("src"); it != params.end() && it->is_string()) src = &*it;
  }
  if (!src) return std::unexpected(invalid_params("`src` must be a string"));
  const std::string& text = src->get_ref<const std::string&>();
  if (detail::count_chars(text) > syntax::parse::kMaxChars)
    return std::unexpected(invalid_params(fmt::format("`src` is longer than {} characters", syntax::parse::kMaxChars)));

  bool display = false;
  if (auto it = params.find("display"); it != params.end() && it->is_boolean()) display = it->get<bool>();

  float size = 12;
  if (auto it = params.find("size"); it != params.end() && !it->is_null()) {
    if (!it->is_number()) return std::unexpected(invalid_params("`size` must be a number"));
    const double wide = it->get<double>();
    if (!std::isfinite(wide)) return std::unexpected(invalid_params("`size` must be finite"));
    // A double beyond the float range has no float value to convert to.
    if (std::fabs(wide) > std::numeric_limits<float>::max())
      size = wide > 0 ? INFINITY : -INFINITY;
    else
      size = static_cast<float>(wide);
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
