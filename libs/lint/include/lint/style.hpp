// The style a vault already uses, learned note by note: the bullet marker,
// the heading style and the date format. `profile` says what prevails in one
// note; each note then casts one vote per trait, so the totals count notes,
// not occurrences; `Vote::style` decides from the totals whether a trait has
// a clear winner. Pure functions; nothing here fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lint/model.hpp"

namespace lint::style {

// The values of each trait, in table order (the order breaks ties).
inline constexpr std::array<char, 3> kListMarkers = {'-', '*', '+'};
inline constexpr std::array<std::string_view, 4> kDateFormats = {"YYYY-MM-DD", "YYYY/MM/DD", "DD/MM/YYYY",
                                                                 "DD.MM.YYYY"};

// The check and `lint.style` ask for at least this many voting notes and a
// winning share strictly above this.
inline constexpr std::uint64_t kMinVoters = 20;
inline constexpr float kWinningShare = 0.8f;

// The prevailing value of each trait in one note, as an index into the
// tables above (heading: 0 ATX, 1 setext); absent when the note has none.
struct NoteStyle {
  std::optional<std::uint8_t> list_marker;
  std::optional<std::uint8_t> heading_style;
  std::optional<std::uint8_t> date_format;
  bool operator==(const NoteStyle&) const = default;
};

struct LearnedStyle {
  std::optional<std::string> date_format;  // the pattern text
  std::optional<char> list_marker;
  std::optional<model::HeadingStyle> heading_style;
  bool operator==(const LearnedStyle&) const = default;
};

enum class StyleKind : std::uint8_t { ListMarker = 0, HeadingStyle = 1, DateFormat = 2 };
std::string_view kind_name(StyleKind k);  // "ListMarker", "HeadingStyle", "DateFormat"

struct StyleStat {
  StyleKind kind = StyleKind::ListMarker;
  std::string value;  // "-", "atx", "YYYY-MM-DD", ...
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  float percent = 0;  // count / total * 100 in 32-bit floating point; 0 when total is 0
};

// Counts per trait value. One note's vote holds at most one 1 per trait;
// a sum of votes counts notes.
struct Vote {
  std::array<std::uint64_t, 3> list{};
  std::array<std::uint64_t, 2> heading{};
  std::array<std::uint64_t, 4> date{};

  static Vote of(const NoteStyle& note);
  // Adds `other` count by count, saturating at the largest value.
  void add(const Vote& other);
  LearnedStyle style(std::uint64_t min_voters, float share) const;
  std::vector<StyleStat> report() const;
  bool operator==(const Vote&) const = default;
};

NoteStyle profile(std::string_view text);

}  // namespace lint::style
