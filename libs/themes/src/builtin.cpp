/*
 * Looks up built-in theme sources by id and turns one into a complete theme. The parser leaves
 * absent values empty, so the conversion checks each required one before copying it.
 */
#include "themes/builtin.hpp"

#include "themes/load.hpp"

namespace themes::builtin {

std::optional<std::string_view> builtin_source(std::string_view id) {
  for (const auto& s : sources()) {
    if (s.id == id) return s.text;
  }
  return std::nullopt;
}

std::optional<model::Theme> builtin(std::string_view id) {
  auto source = builtin_source(id);
  if (!source) return std::nullopt;
  auto loaded = load::parse(*source);
  if (!loaded) return std::nullopt;
  const load::Raw& raw = loaded->raw;
  model::Theme t;
  t.id = raw.id;
  t.name = raw.name;
  t.variant = raw.variant;
  // Copies a section by index and stops at the first absent value; a partly filled theme is then
  // dropped by the caller.
  auto take = [](const auto& from, auto& to) {
    for (std::size_t i = 0; i < from.size(); ++i) {
      if (!from[i]) return false;
      to[i] = *from[i];
    }
    return true;
  };
  if (!take(raw.colors, t.colors) || !take(raw.graph, t.graph) || !take(raw.syntax, t.syntax)) return std::nullopt;
  if (!raw.small || !raw.medium || !raw.fonts.ui || !raw.fonts.editor || !raw.fonts.mono) return std::nullopt;
  t.radii = {*raw.small, *raw.medium};
  t.fonts = {*raw.fonts.ui, *raw.fonts.editor, *raw.fonts.mono};
  for (std::size_t k = 0; k < model::kCalloutNames.size(); ++k) {
    // The cast relies on the names array and the enum having the same order and length.
    auto kind = static_cast<model::CalloutKind>(k);
    auto given = raw.callouts.find(kind);
    // The accent fallback reads the colours already copied into t, so this loop must follow that
    // step.
    t.callouts[kind] = given != raw.callouts.end() ? given->second : t.color("accent");
  }
  return t;
}

}  // namespace themes::builtin
