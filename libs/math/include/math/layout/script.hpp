// Limits set above and below a large operator in display style.
#pragma once

#include "math/draw.hpp"
#include "math/syntax/ast.hpp"

namespace math::layout::script {

// `sub` and `sup` may be null (absent scripts count as empty boxes).
draw::MathBox limits(draw::MathBox&& base, const syntax::ast::Node* sub, const syntax::ast::Node* sup,
                     const draw::Metrics& metrics, float size);

}  // namespace math::layout::script
