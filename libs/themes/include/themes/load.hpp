// `themes::load::parse`: the tolerant reader of one theme source (TOML).
// Only the size limit, TOML syntax and the top-level `id`, `name` and
// `variant` can make a read fail; any other wrong or unknown value is left
// absent with a load note. Pure; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "themes/color.hpp"
#include "themes/model.hpp"

namespace themes::load {

inline constexpr std::size_t kMaxSourceBytes = 262144;  // 256 KiB
inline constexpr double kMaxRadius = 100000;

struct LoadError {
  enum class Kind { TooLarge, NotToml, MissingKey, WrongType, BadVariant, BadColor };
  Kind kind;
  std::string text;  // the TOML message, key, variant or colour text
  std::string message() const;
};

struct Diagnostic {
  std::string path;
  std::string message;
  bool ignored = false;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct RawFonts {
  std::optional<std::string> ui, editor, mono;
};

struct Raw {
  std::string id;
  std::string name;
  model::Variant variant = model::Variant::Dark;
  std::array<std::optional<color::Rgba>, model::kColorKeys.size()> colors{};
  std::map<model::CalloutKind, color::Rgba> callouts;
  std::array<std::optional<color::Rgba>, model::kGraphKeys.size()> graph{};
  std::array<std::optional<color::Rgba>, model::kSyntaxKeys.size()> syntax{};
  std::optional<double> small, medium;
  RawFonts fonts;
};

struct Loaded {
  Raw raw;
  std::vector<Diagnostic> notes;
};

std::expected<Loaded, LoadError> parse(std::string_view source);

}  // namespace themes::load
