/*
 * Writes a date as a note path and reads a note name back into a date. For reading, compile_parts
 * turns the format's last segment into parts, match_parts searches for a way to lay them over the
 * whole name, asking next_way for one alternative after another, and parse_daily_name turns the
 * captured fields into a validated Date. Times of day and weekday names must fit the name too, but
 * their values are dropped.
 */
#include "templates/daily.hpp"

#include <algorithm>
#include <limits>

#include "templates/format.hpp"
#include "text/ascii.hpp"

namespace templates::daily {

namespace {

// Makes backslashes count as separators, so that reject_traversal, which splits on '/' only, also
// sees a `..` between backslashes.
void slashes_forward(std::string& s) { std::replace(s.begin(), s.end(), '\\', '/'); }

Part literal(char c) {
  Part p;
  p.kind = Part::Kind::Literal;
  p.byte = c;
  return p;
}

Part digits(Part::Field field, std::uint8_t min, std::uint8_t max) {
  Part p;
  p.kind = Part::Kind::Digits;
  p.field = field;
  p.min_digits = min;
  p.max_digits = max;
  return p;
}

Part name_part(bool month, bool full) {
  Part p;
  p.kind = Part::Kind::Name;
  p.month = month;
  p.full = full;
  return p;
}

// Where a part stores its value, or null if it stores none. Both year forms share a slot, as do
// numeric and named months, so in a format that repeats a field the later part wins.
std::optional<std::uint32_t>* field_slot(const Part& part, Captures& c) {
  if (part.kind == Part::Kind::Name) return part.month ? &c.month : nullptr;
  if (part.kind != Part::Kind::Digits) return nullptr;
  switch (part.field) {
    case Part::Field::Year:
    case Part::Field::TwoDigitYear: return &c.year;
    case Part::Field::Month: return &c.month;
    case Part::Field::Day: return &c.day;
    case Part::Field::None: return nullptr;
  }
  return nullptr;
}

bool ascii_iprefix(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::ascii_iequals(s.substr(0, prefix.size()), prefix);
}

// The next way, from `choice` on, for `part` to match at `pos`: records its
// field in `captures`, moves `choice` past it and returns the position after
// it; none when no way is left.
std::optional<std::size_t> next_way(const Part& part, std::string_view name, std::size_t pos, std::size_t& choice,
                                    Captures& captures) {
  switch (part.kind) {
    case Part::Kind::Literal:
      // A literal has a single way. The choice moves on even after a mismatch, so a second call
      // finds nothing.
      if (choice++ == 0 && pos < name.size() && name[pos] == part.byte) return pos + 1;
      return std::nullopt;
    case Part::Kind::Digits:
      // Tries the longest run first: choice 0 takes max_digits and each further choice one digit
      // fewer, down to min_digits. For M at "12", choice 0 reads 12 and choice 1 reads 1.
      for (; choice + part.min_digits <= part.max_digits; ++choice) {
        std::size_t count = part.max_digits - choice;
        // Too long for what is left of the name, but a shorter run may still fit.
        if (pos + count > name.size()) continue;
        std::uint64_t value = 0;
        bool all_digits = true;
        for (std::size_t k = 0; k < count; ++k) {
          char c = name[pos + k];
          if (c < '0' || c > '9') {
            all_digits = false;
            break;
          }
          value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'),
                                          std::numeric_limits<std::uint32_t>::max());
        }
        if (!all_digits) continue;
        // 69 to 99 become 1969 to 1999, and 0 to 68 become 2000 to 2068.
        if (part.field == Part::Field::TwoDigitYear) value = value >= 69 ? 1900 + value : 2000 + value;
        if (auto* slot = field_slot(part, captures))
          *slot = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
        // The return skips the loop's own increment; without this step, backtracking would be
        // handed the same way again and never end.
        ++choice;
        return pos + count;
      }
      return std::nullopt;
    case Part::Kind::Name: {
      std::size_t per_list = part.month ? 12 : 7;
      // A full part has two rounds, long names and then short ones: for months, choice 0 is
      // January and choice 12 is Jan.
      std::size_t total = part.full ? 2 * per_list : per_list;
      for (; choice < total; ++choice) {
        bool full = part.full && choice < per_list;
        std::size_t index = choice % per_list;
        std::string_view candidate = part.month ? format::month_name(static_cast<std::uint8_t>(index + 1), full)
                                                : format::weekday_name(static_cast<date::Weekday>(index), full);
        if (!ascii_iprefix(name.substr(pos), candidate)) continue;
        if (part.month) captures.month = static_cast<std::uint32_t>(index + 1);
        ++choice;
        return pos + candidate.size();
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// Compares whole segments, so "a..b" passes while "a/../b" fails. An empty path passes.
std::expected<void, Error> reject_traversal(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment == "..") return std::unexpected(Error::invalid_path(std::string(path)));
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

std::expected<std::string, Error> daily_note_path(std::string_view folder, std::string_view fmt,
                                                  const date::Date& date) {
  // Midnight is always a valid time of day.
  std::string name = format::format(*date::DateTime::make(date, 0, 0, 0), fmt);
  slashes_forward(name);
  // Checks the formatted name, not the format, because dropping brackets can create a `..`: the
  // format "[.]." writes one.
  if (auto ok = reject_traversal(name); !ok) return std::unexpected(ok.error());
  std::string dir(folder);
  slashes_forward(dir);
  if (auto ok = reject_traversal(dir); !ok) return std::unexpected(ok.error());
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  // A folder that is empty or made of slashes only adds no prefix, so "/" does not put a slash
  // before the name.
  if (dir.empty()) return name + ".md";
  return dir + "/" + name + ".md";
}

std::vector<Part> compile_parts(std::string_view segment) {
  std::vector<Part> parts;
  std::size_t last_close = segment.rfind(']');
  std::size_t i = 0;
  while (i < segment.size()) {
    char c = segment[i];
    // A ']' after i guarantees that the find below succeeds; a '[' without one falls through and
    // becomes a literal.
    if (c == '[' && last_close != std::string_view::npos && last_close > i) {
      // The nearest ']' closes the text, so brackets do not nest: "[a[b]c]" gives the literals a[b
      // followed by c].
      std::size_t close = segment.find(']', i + 1);
      for (std::size_t k = i + 1; k < close; ++k) parts.push_back(literal(segment[k]));
      i = close + 1;
      continue;
    }
    if (c == '[') {
      parts.push_back(literal('['));
      ++i;
      continue;
    }
    auto tok = format::token_at(segment.substr(i));
    if (!tok) {
      parts.push_back(literal(c));
      ++i;
      continue;
    }
    // The token's length is what token_at consumed: for "YYYY-MM" at 0 that is 7 - 0 - 3 = 4.
    std::size_t len = segment.size() - i - tok->second.size();
    using F = Part::Field;
    using T = format::Token;
    switch (tok->first) {
      case T::YYYY: parts.push_back(digits(F::Year, 4, 4)); break;
      case T::YY: parts.push_back(digits(F::TwoDigitYear, 2, 2)); break;
      case T::MM: parts.push_back(digits(F::Month, 2, 2)); break;
      case T::DD: parts.push_back(digits(F::Day, 2, 2)); break;
      case T::HH:
      case T::hh:
      case T::mm:
      case T::ss: parts.push_back(digits(F::None, 2, 2)); break;
      case T::M: parts.push_back(digits(F::Month, 1, 2)); break;
      case T::D: parts.push_back(digits(F::Day, 1, 2)); break;
      case T::H:
      case T::h:
      case T::m:
      case T::s: parts.push_back(digits(F::None, 1, 2)); break;
      case T::MMM: parts.push_back(name_part(true, false)); break;
      case T::MMMM: parts.push_back(name_part(true, true)); break;
      case T::ddd: parts.push_back(name_part(false, false)); break;
      case T::dddd: parts.push_back(name_part(false, true)); break;
      // These tokens match only their own letters: a Do in the format fits the text "Do" in the
      // name.
      case T::Do:
      case T::A:
      case T::a:
      case T::d:
        for (std::size_t k = 0; k < len; ++k) parts.push_back(literal(segment[i + k]));
        break;
    }
    i += len;
  }
  return parts;
}

bool match_parts(const std::vector<Part>& parts, std::string_view name, Captures& captures) {
  // A depth-first search over (part, position) states, kept on an explicit
  // stack. Whether the rest matches from a state does not depend on what was
  // captured before it, so a state that failed once is never tried again;
  // this keeps the first match found while bounding the work to
  // parts x positions states.
  const std::size_t n = parts.size();
  // A position may also be the end of the name, hence the + 1. The state (part, pos) is kept at
  // part * width + pos.
  const std::size_t width = name.size() + 1;
  std::vector<bool> failed(n * width, false);
  struct Frame {
    std::size_t part;
    std::size_t pos;
    std::size_t choice;
    // The slot's value from before this part, put back ahead of each new attempt so that an
    // abandoned branch leaves no capture behind.
    std::optional<std::uint32_t> saved;
  };
  std::vector<Frame> stack;

  enum class Entered { Success, Failure, Pushed };
  auto enter = [&](std::size_t i, std::size_t pos) {
    if (i == n) return pos == name.size() ? Entered::Success : Entered::Failure;
    if (failed[i * width + pos]) return Entered::Failure;
    auto* slot = field_slot(parts[i], captures);
    stack.push_back(Frame{i, pos, 0, slot ? *slot : std::nullopt});
    return Entered::Pushed;
  };

  Entered first = enter(0, 0);
  // With no parts at all, only an empty name matches.
  if (first != Entered::Pushed) return first == Entered::Success;
  while (!stack.empty()) {
    // Calling enter may grow the stack and move its frames, so top must not be used after that
    // call.
    Frame& top = stack.back();
    const Part& part = parts[top.part];
    auto* slot = field_slot(part, captures);
    if (slot) *slot = top.saved;
    auto after = next_way(part, name, top.pos, top.choice, captures);
    if (!after) {
      failed[top.part * width + top.pos] = true;
      stack.pop_back();
      continue;
    }
    // On Failure the loop returns to the same frame, whose choice has already moved on. For MD
    // against "12", M first takes 12 and leaves D nothing; then M takes 1 and D takes 2, giving 2
    // January.
    if (enter(top.part + 1, *after) == Entered::Success) return true;
  }
  return false;
}

std::optional<date::Date> parse_daily_name(std::string_view fmt, std::string_view name) {
  std::size_t slash = fmt.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? fmt : fmt.substr(slash + 1);
  // An empty segment comes from an empty format or one ending in a slash. The limits keep the
  // search to at most 64 parts by 65 positions, 4,160 states.
  if (segment.empty() || segment.size() > kMaxNameBytes || name.size() > kMaxNameBytes) return std::nullopt;
  Captures captures;
  if (!match_parts(compile_parts(segment), name, captures)) return std::nullopt;
  if (!captures.year || !captures.month || !captures.day) return std::nullopt;
  // Must precede the casts: 257 narrowed to a byte would become 1 and pass as January.
  if (*captures.month > 255 || *captures.day > 255 ||
      *captures.year > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    return std::nullopt;
  auto date = date::Date::make(static_cast<std::int32_t>(*captures.year), static_cast<std::uint8_t>(*captures.month),
                               static_cast<std::uint8_t>(*captures.day));
  // Only the first match is judged. Under YYYYMD the name 2024131 splits into month 13 and day 1,
  // so the result is none and no other split is tried.
  if (!date) return std::nullopt;
  return *date;
}

}  // namespace templates::daily
