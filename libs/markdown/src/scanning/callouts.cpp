/*
 * Maps a callout's written name, aliases included, to its kind and gives kinds and fold states
 * their display names. Lookup trims the text, lowers its case and searches a fixed table; what is
 * not found keeps its own text.
 */
#include "markdown/scanning/callouts.hpp"

#include <array>
#include <utility>

#include "text/quote.hpp"
#include "text/unicode.hpp"
#include "text/ascii.hpp"

namespace markdown::scanning::callouts {
namespace {

using N = CalloutKind::Name;

// Several words may share one kind, as `tldr` and `summary` do. The last entry pairs the empty
// name with `Unknown`, and the lookup skips it.
constexpr std::array<std::pair<std::string_view, N>, 28> kNames = {{
    {"note", N::Note},         {"abstract", N::Abstract}, {"summary", N::Abstract}, {"tldr", N::Abstract},
    {"info", N::Info},         {"todo", N::Todo},         {"tip", N::Tip},          {"hint", N::Tip},
    {"important", N::Tip},     {"success", N::Success},   {"check", N::Success},    {"done", N::Success},
    {"question", N::Question}, {"help", N::Question},     {"faq", N::Question},     {"warning", N::Warning},
    {"caution", N::Warning},   {"attention", N::Warning}, {"failure", N::Failure},  {"fail", N::Failure},
    {"missing", N::Failure},   {"danger", N::Danger},     {"error", N::Danger},     {"bug", N::Bug},
    {"example", N::Example},   {"quote", N::Quote},       {"cite", N::Quote},       {"", N::Unknown},
}};

// The order must follow the enum's values, since `display` uses the value as an index; a new kind
// needs its entry at the same place.
constexpr std::array<std::string_view, 13> kDisplay = {"Note",    "Abstract", "Info",   "Todo",    "Tip",
                                                       "Success", "Question", "Warning", "Failure", "Danger",
                                                       "Bug",     "Example",  "Quote"};
}  // namespace

CalloutKind CalloutKind::from_str(std::string_view s) {
  const std::string_view t = text::trim(s);
  // The longest names, `important` and `attention`, have nine letters, so longer text is not worth
  // lowering.
  if (!t.empty() && t.size() <= 9) {
    const std::string lower = text::ascii_lower(t);
    for (const auto& [name, kind] : kNames) {
      if (kind != N::Unknown && name == lower) return {kind, {}};
    }
  }
  // The trimmed text is kept in its original case.
  return {N::Unknown, std::string(t)};
}

std::string CalloutKind::display() const {
  if (name == N::Unknown) return "Unknown(" + text::quoted(unknown) + ")";
  return std::string(kDisplay[static_cast<std::size_t>(name)]);
}

std::string_view fold_name(Fold f) {
  switch (f) {
    case Fold::None: return "None";
    case Fold::Open: return "Open";
    case Fold::Collapsed: return "Collapsed";
  }
  return "None";
}

}  // namespace markdown::scanning::callouts
