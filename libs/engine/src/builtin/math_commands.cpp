/*
 * Registers the math renderer as an engine command and adapts its errors to `CommandError`,
 * keeping their code and message.
 */
#include "builtin/math_commands.hpp"

#include "math/render.hpp"

namespace engine::builtin::math_commands {

commands::Result math_render(commands::Session&, const json::Value& params) {
  auto drawn = ::math::command::math_render(params);
  if (!drawn) return std::unexpected(error::CommandError::make(drawn.error().code, drawn.error().message));
  return commands::checked(std::move(*drawn));
}

std::vector<commands::Spec> specs() {
  auto spec = commands::Spec::make(::math::command::kId, ::math::command::kLabel, ::math::command::kDoc,
                                   commands::always<commands::Session>, math_render);
  for (const auto& p : ::math::command::kParams) {
    // The renderer describes parameter kinds with plain words. One that `kind_from_json_word` does
    // not know becomes `Any`, so the command is still registered with that parameter.
    auto kind = params::kind_from_json_word(p.kind);
    spec.params.push_back(params::param(p.name, kind.value_or(params::ParamKind::Any), p.required, p.doc));
  }
  std::vector<commands::Spec> out;
  out.push_back(std::move(spec));
  return out;
}

}  // namespace engine::builtin::math_commands
