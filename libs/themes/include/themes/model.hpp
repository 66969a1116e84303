// `themes::model::Theme`: one colour theme, a plain value built afresh from
// its source on every request. A complete theme has every colour, both
// radii, the three fonts and a colour for each of the 13 callout kinds.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "themes/color.hpp"

namespace themes::model {

enum class Variant { Dark, Light };
std::string_view name(Variant v);

// In the order of a callout map.
enum class CalloutKind { Note, Abstract, Info, Todo, Tip, Success, Question, Warning, Failure, Danger, Bug, Example, Quote };
inline constexpr std::array<std::string_view, 13> kCalloutNames = {
    "note", "abstract", "info", "todo", "tip", "success", "question", "warning", "failure", "danger", "bug", "example", "quote"};
std::string_view name(CalloutKind k);

// The colour keys of each section, in the model's order.
inline constexpr std::array<std::string_view, 17> kColorKeys = {
    "background", "surface", "surface_2", "canvas", "border", "text", "text_muted", "accent", "on_accent",
    "link", "link_unresolved", "selection", "code_background", "highlight", "success", "warning", "danger"};
inline constexpr std::array<std::string_view, 4> kGraphKeys = {"node", "node_active", "edge", "unresolved"};
inline constexpr std::array<std::string_view, 8> kSyntaxKeys = {"keyword", "string",   "number",   "comment",
                                                                "type",    "function", "property", "operator"};
inline constexpr std::array<std::string_view, 2> kRadiusKeys = {"small", "medium"};
inline constexpr std::array<std::string_view, 3> kFontKeys = {"ui", "editor", "mono"};

struct Theme {
  std::string id;
  std::string name;
  Variant variant = Variant::Dark;
  std::array<color::Rgba, kColorKeys.size()> colors{};    // by kColorKeys
  std::map<CalloutKind, color::Rgba> callouts;            // all 13 kinds
  std::array<color::Rgba, kGraphKeys.size()> graph{};     // by kGraphKeys
  std::array<color::Rgba, kSyntaxKeys.size()> syntax{};   // by kSyntaxKeys
  std::array<double, kRadiusKeys.size()> radii{};         // small, medium
  std::array<std::string, kFontKeys.size()> fonts;        // ui, editor, mono

  // The colour named by a `colors` key (for example "accent").
  const color::Rgba& color(std::string_view key) const;
};

}  // namespace themes::model
