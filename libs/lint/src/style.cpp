/*
 * Learns which list marker, heading style and date format a set of notes prefers. A scanned note
 * is counted line by line in profile and reduced to its most frequent choices; Vote::of turns
 * these into votes, Vote::add sums them, and style or report reads the sums. A choice travels as
 * an array index all the way, so the slots filled in profile and date_at must keep the order of
 * kListMarkers, model::HeadingStyle and kDateFormats.
 */
#include "lint/style.hpp"

#include <algorithm>

#include "chars.hpp"
#include "lint/scan.hpp"
#include "scanned.hpp"
#include "text/unicode.hpp"

namespace lint::style {

namespace {

constexpr std::size_t kLineCut = 20000;
constexpr std::size_t kDateLength = 10;

bool digit(char c) { return c >= '0' && c <= '9'; }
bool date_byte(char c) { return digit(c) || c == '-' || c == '/' || c == '.'; }
// Setting bit 0x20 maps upper-case letters to lower case, so one range test covers both.
bool ascii_alnum(char c) { return digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), digit);
}

// Expects two digits; month and day check that before they call it.
int two(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }
bool month(std::string_view s) { return digits(s) && two(s) >= 1 && two(s) <= 12; }
bool day(std::string_view s) { return digits(s) && two(s) >= 1 && two(s) <= 31; }

// The date format the ten bytes at `d` are written in, or -1.
int date_at(std::string_view d) {
  // Needs ten bytes. 2024-03-05 gives 0, 2024/03/05 gives 1, 05/03/2024 gives 2 and 05.03.2024
  // gives 3. The day comes before the month in the last two, so 03/25/2024 is no date. Days go up
  // to 31 whatever the month.
  const char a = d[4];
  if ((a == '-' || a == '/') && d[7] == a && digits(d.substr(0, 4)) && month(d.substr(5, 2)) && day(d.substr(8, 2))) {
    return a == '-' ? 0 : 1;
  }
  const char b = d[2];
  if ((b == '/' || b == '.') && d[5] == b && day(d.substr(0, 2)) && month(d.substr(3, 2)) && digits(d.substr(6, 4))) {
    return b == '/' ? 2 : 3;
  }
  return -1;
}

void count_dates(std::string_view line, std::array<std::uint64_t, 4>& counts) {
  line = chars::cut(line, kLineCut);
  if (line.size() < kDateLength) return;
  for (std::size_t i = 0; i + kDateLength <= line.size(); ++i) {
    // A date is digits and separators: none covers a byte of anything else,
    // so one at the window's end moves it past that byte.
    if (!date_byte(line[i + kDateLength - 1])) {
      // The loop adds one more. In "Meeting on 2024-03-05" the first window ends on the n at 9, so
      // the next starts at 10, and the date is found at 11.
      i += kDateLength - 1;
      continue;
    }
    if (!digit(line[i])) continue;  // every pattern starts with a digit
    // A date must stand alone: neither "v2024-03-05" nor "2024-03-051" counts.
    if (i > 0 && ascii_alnum(line[i - 1])) continue;
    if (i + kDateLength < line.size() && digit(line[i + kDateLength])) continue;
    if (int f = date_at(line.substr(i, kDateLength)); f >= 0) ++counts[static_cast<std::size_t>(f)];
  }
}

// One = is enough, but a single - is not taken for an underline.
bool is_underline(std::string_view content) {
  const std::string_view t = text::trim(content);
  if (t.empty()) return false;
  const char c = t[0];
  if (c != '-' && c != '=') return false;
  if (!std::all_of(t.begin(), t.end(), [c](char x) { return x == c; })) return false;
  return c == '=' || t.size() >= 2;
}

// A tie goes to the lower index: {2, 2, 0} gives 0. No counts at all gives no choice.
template <std::size_t N>
std::optional<std::uint8_t> prevailing(const std::array<std::uint64_t, N>& counts) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < N; ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  if (counts[best] == 0) return std::nullopt;
  return static_cast<std::uint8_t>(best);
}

// The share must be exceeded, not just met: {6, 3, 1} wins with 0.6 against a share of 0.5, but
// {5, 5, 0} has no winner. The test for a zero total guards the division when min_voters is 0.
template <std::size_t N>
std::optional<std::size_t> winner(const std::array<std::uint64_t, N>& counts, std::uint64_t min_voters, float share) {
  std::uint64_t total = 0;
  for (auto c : counts) total = c > UINT64_MAX - total ? UINT64_MAX : total + c;
  if (total == 0 || total < min_voters) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < N; ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  const float won = static_cast<float>(counts[best]) / static_cast<float>(total);
  if (!(won > share)) return std::nullopt;
  return best;
}

template <std::size_t N, class Name>
void add_rows(std::vector<StyleStat>& out, StyleKind kind, const std::array<std::uint64_t, N>& counts, Name name) {
  std::uint64_t total = 0;
  for (auto c : counts) total = c > UINT64_MAX - total ? UINT64_MAX : total + c;
  // An index, since push_back may move the rows. Sorting from here on leaves the rows of earlier
  // kinds in place, and the stable sort keeps equal counts in slot order.
  const std::size_t first = out.size();
  for (std::size_t i = 0; i < N; ++i) {
    if (counts[i] == 0) continue;
    StyleStat s;
    s.kind = kind;
    s.value = name(i);
    s.count = counts[i];
    s.total = total;
    s.percent = total == 0 ? 0.0f : static_cast<float>(counts[i]) / static_cast<float>(total) * 100.0f;
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                   [](const StyleStat& a, const StyleStat& b) { return a.count > b.count; });
}

// Compares with the room left before adding, so a sum stops at the maximum instead of wrapping to
// a small number.
template <std::size_t N>
void add_saturating(std::array<std::uint64_t, N>& to, const std::array<std::uint64_t, N>& from) {
  for (std::size_t i = 0; i < N; ++i) to[i] = from[i] > UINT64_MAX - to[i] ? UINT64_MAX : to[i] + from[i];
}

}  // namespace

std::string_view kind_name(StyleKind k) {
  switch (k) {
    case StyleKind::ListMarker:
      return "ListMarker";
    case StyleKind::HeadingStyle:
      return "HeadingStyle";
    case StyleKind::DateFormat:
      return "DateFormat";
  }
  return "ListMarker";
}

NoteStyle profile(std::string_view text) { return scanned::profile(scan::Doc::make(text)); }

}  // namespace lint::style

namespace lint::scanned {

using namespace lint::style;

NoteStyle profile(const scan::Doc& doc) {
  std::array<std::uint64_t, 3> bullets{};
  std::array<std::uint64_t, 2> headings{};
  std::array<std::uint64_t, 4> dates{};
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    const scan::Line& l = doc.lines[i];
    switch (l.kind) {
      case scan::LineKind::BulletItem:
        // detail holds the marker character that the scan stored, and the last slot takes the
        // remaining marker, +.
        ++bullets[l.detail == '-' ? 0 : l.detail == '*' ? 1 : 2];
        break;
      case scan::LineKind::Heading:
        ++headings[0];
        break;
      case scan::LineKind::Text:
        // The line above must be plain text, so a --- after a blank line is not counted as a
        // heading underline.
        if (i > 0 && doc.lines[i - 1].kind == scan::LineKind::Text && is_underline(doc.content(l))) ++headings[1];
        break;
      default:
        break;
    }
    // Dates in frontmatter count as well; lines inside code blocks do not.
    if (l.kind != scan::LineKind::Code) count_dates(doc.content(l), dates);
  }
  return NoteStyle{prevailing(bullets), prevailing(headings), prevailing(dates)};
}

}  // namespace lint::scanned

namespace lint::style {

// A note has one vote at most for each trait, so fifty bullets weigh no more than one. A trait it
// does not show gets no vote, and the totals of the three traits can differ.
Vote Vote::of(const NoteStyle& note) {
  Vote v;
  if (note.list_marker) v.list[*note.list_marker] = 1;
  if (note.heading_style) v.heading[*note.heading_style] = 1;
  if (note.date_format) v.date[*note.date_format] = 1;
  return v;
}

void Vote::add(const Vote& other) {
  add_saturating(list, other.list);
  add_saturating(heading, other.heading);
  add_saturating(date, other.date);
}

// The traits are judged apart: min_voters is held against the votes for that trait, not the number
// of notes added. One without a winner is not set here.
LearnedStyle Vote::style(std::uint64_t min_voters, float share) const {
  LearnedStyle out;
  if (auto w = winner(list, min_voters, share)) out.list_marker = kListMarkers[*w];
  if (auto w = winner(heading, min_voters, share)) out.heading_style = static_cast<model::HeadingStyle>(*w);
  if (auto w = winner(date, min_voters, share)) out.date_format = std::string(kDateFormats[*w]);
  return out;
}

std::vector<StyleStat> Vote::report() const {
  std::vector<StyleStat> out;
  add_rows(out, StyleKind::ListMarker, list, [](std::size_t i) { return std::string(1, kListMarkers[i]); });
  add_rows(out, StyleKind::HeadingStyle, heading, [](std::size_t i) { return std::string(i == 0 ? "atx" : "setext"); });
  add_rows(out, StyleKind::DateFormat, date, [](std::size_t i) { return std::string(kDateFormats[i]); });
  return out;
}

}  // namespace lint::style
