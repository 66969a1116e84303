/*
 * Stacks limits above and below a base. Both are laid out in script style at 0.7 of the size, then
 * all three boxes are centred on the widest one, with a fifth of the x-height between the base and
 * each limit.
 */
#include "math/layout/script.hpp"

#include <algorithm>

#include "math/layout.hpp"

namespace math::layout::script {

draw::MathBox limits(draw::MathBox&& base, const syntax::ast::Node* sub, const syntax::ast::Node* sup,
                     const draw::Metrics& metrics, float size) {
  const float ssize = size_rule(0.7f * size);
  // `s` holds the superscript and `u` the subscript; a null one gives an empty box.
  draw::MathBox s = sup ? node_box(*sup, Style::Script, metrics, ssize).first : draw::MathBox{};
  draw::MathBox u = sub ? node_box(*sub, Style::Script, metrics, ssize).first : draw::MathBox{};
  const float w = std::max({base.width, s.width, u.width});
  const float g = 0.2f * metrics.x_height(size);
  draw::MathBox box;
  box.width = w;
  const float base_dx = (w - base.width) / 2;
  const float s_dx = (w - s.width) / 2, s_dy = s.depth + base.height + g;
  const float u_dx = (w - u.width) / 2, u_dy = -(u.height + g + base.depth);
  place(box, std::move(base), base_dx, 0);
  place(box, std::move(s), s_dx, s_dy);
  place(box, std::move(u), u_dx, u_dy);
  return box;
}

}  // namespace math::layout::script
