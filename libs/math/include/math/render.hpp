// The `math.render` command without the command framework: its declaration
// as data, and the handler as a pure function of the parameters.
//
// `math_render` never throws, reads and writes nothing, and accepts any JSON
// value as parameters (the framework's own validation may run first or not;
// the result is the same). Its result objects list their keys in byte order.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "math/draw.hpp"

namespace math::command {

inline constexpr std::string_view kId = "math.render";
inline constexpr std::string_view kLabel = "Render math";
inline constexpr std::string_view kDoc = "Parses LaTeX math and returns the layout draw list as JSON";
// Enabled on every session, read-only ones included.
inline constexpr bool kAlwaysEnabled = true;

struct Param {
  std::string_view name;
  std::string_view kind;  // "string", "bool" or "number"
  bool required;
  std::string_view doc;
};
inline constexpr Param kParams[] = {
    {"src", "string", true, "the LaTeX math source, without the `$` delimiters"},
    {"display", "bool", false, "display style (`$$`), inline style by default"},
    {"size", "number", false, "point size, 12 by default"},
};

inline constexpr float kMaxSize = 512;

// A failed command: `code` is `invalid_params` or `invalid_math`.
struct Failure {
  std::string code;
  std::string message;
};

// The whole handler: `{"src": ..., "display": ..., "size": ...}` to
// `{"depth", "height", "items", "width"}`.
std::expected<json::Value, Failure> math_render(const json::Value& params);

// The draw-list form of a laid-out box; non-finite numbers become null.
json::Value draw_list(const draw::MathBox& box);

}  // namespace math::command
