/*
 * Reads recurrence rule text such as FREQ=WEEKLY;BYDAY=MO into a Rule, writes it back, and works
 * out the days it falls on. Parsing takes one KEY=VALUE part at a time and checks the combination
 * once the last part is read. Expansion works on plain day numbers, counted from the series start,
 * and turns them back into dates as results are stored. Splitting a series is built on that
 * expansion. Failures come back as error values, and both the work and the result size of one
 * expansion are capped.
 */
#include "calendar/recur.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "civil.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace calendar::recur {

namespace {

// Indexed by the Weekday value, Sunday being 0, so the order must match that enum in both
// directions: day_code reads it and parse_days casts a position back.
constexpr std::array<std::string_view, 7> kDayCodes = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
// The position of a word is cast to Freq and Rule::text indexes with it, so the order must follow
// the enum.
constexpr std::array<std::string_view, 4> kFreqWords = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
constexpr std::size_t kMaxByday = 7;

// Expects upper case; callers fold the case and trim first.
std::optional<Freq> freq_of(std::string_view upper) {
  for (std::size_t i = 0; i < kFreqWords.size(); ++i)
    if (kFreqWords[i] == upper) return static_cast<Freq>(i);
  return std::nullopt;
}

std::unexpected<error::Error> fail(std::string reason) { return std::unexpected(error::Error::rule(std::move(reason))); }

// The week index (Monday 0) of each listed day, sorted, without repeats; the
// start's own day when none is listed.
std::vector<unsigned> week_offsets(const std::vector<Weekday>& byday, std::int64_t start_days) {
  std::vector<unsigned> out;
  if (byday.empty()) {
    out.push_back(civil::week_index_of(start_days));
    return out;
  }
  // Weekday counts from Sunday and the week here from Monday: SU is 0 and becomes 6, MO is 1 and
  // becomes 0. Sorting matters because occurrences stops at the first candidate past its window.
  for (auto d : byday) out.push_back((static_cast<unsigned>(d) + 6) % 7);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

std::string_view day_code(Weekday d) { return kDayCodes[static_cast<std::size_t>(d)]; }

// Accepts surrounding blanks, one leading plus sign and leading zeros, so "+07" gives 7. Zero, an
// empty value and other signs are refused.
std::expected<std::uint32_t, error::Error> number(std::string_view value, std::uint32_t max, std::string_view key) {
  auto bad = [&] { return fail(fmt::format("{} must be a whole number from 1 to {}", key, max)); };
  std::string_view v = text::trim(value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return bad();
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return bad();
    n = n * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so n is at most 32 bits wide before the next multiplication and
    // the 64-bit sum cannot wrap, however long the input.
    if (n > std::numeric_limits<std::uint32_t>::max()) return bad();
  }
  if (n < 1 || n > max) return bad();
  return static_cast<std::uint32_t>(n);
}

// Keeps the listed order and any repeats, so Rule::text can write them back; week_offsets removes
// repeats for the expansion. An empty value fails, as its single entry is empty.
std::expected<std::vector<Weekday>, error::Error> parse_days(std::string_view value) {
  std::vector<Weekday> out;
  std::size_t pos = 0;
  while (true) {
    auto comma = value.find(',', pos);
    std::string_view entry = text::trim(value.substr(pos, comma == std::string_view::npos ? value.npos : comma - pos));
    std::string up = text::ascii_upper(entry);
    auto it = std::find(kDayCodes.begin(), kDayCodes.end(), up);
    if (entry.size() != 2 || it == kDayCodes.end()) return fail(fmt::format("BYDAY `{}` is not a weekday", entry));
    out.push_back(static_cast<Weekday>(it - kDayCodes.begin()));
    // Tested after the entry is stored, so a trailing comma leads to one more round with an empty
    // entry, which fails.
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

std::expected<Rule, error::Error> Rule::parse(std::string_view text) {
  if (text.size() > kMaxRuleBytes) return fail(fmt::format("{} bytes, the most allowed is {}", text.size(), kMaxRuleBytes));
  Rule rule;
  // A lone frequency word, in either case, is a complete rule: "weekly" equals FREQ=WEEKLY.
  if (auto bare = freq_of(text::ascii_upper(text::trim(text)))) {
    rule.freq = *bare;
    return rule;
  }
  bool have_freq = false;
  bool have_count = false;
  bool have_until = false;
  std::size_t pos = 0;
  // Parts may come in any order, and a repeated key overwrites the earlier value. A trailing
  // semicolon leaves an empty part without an equals sign, which is refused.
  while (true) {
    auto semi = text.find(';', pos);
    std::string_view part = text.substr(pos, semi == std::string_view::npos ? text.npos : semi - pos);
    auto eq = part.find('=');
    if (eq == std::string_view::npos) return fail(fmt::format("`{}` is not KEY=VALUE", part));
    std::string key = text::ascii_upper(text::trim(part.substr(0, eq)));
    std::string_view value = part.substr(eq + 1);
    if (key == "FREQ") {
      std::string word = text::ascii_upper(text::trim(value));
      auto f = freq_of(word);
      if (!f) return fail(fmt::format("FREQ `{}` is not supported", word));
      rule.freq = *f;
      have_freq = true;
    } else if (key == "INTERVAL") {
      auto n = number(value, kMaxInterval, "INTERVAL");
      if (!n) return std::unexpected(n.error());
      rule.interval = *n;
    } else if (key == "COUNT") {
      auto n = number(value, kMaxCount, "COUNT");
      if (!n) return std::unexpected(n.error());
      rule.count = *n;
      have_count = true;
    } else if (key == "UNTIL") {
      auto t = EventTime::parse(text::trim(value));
      if (!t) return fail(t.error().message());
      // The time of day is dropped, so the limit covers the whole of that day.
      rule.until = t->date();
      have_until = true;
    } else if (key == "BYDAY") {
      auto days = parse_days(value);
      if (!days) return std::unexpected(days.error());
      if (days->size() > kMaxByday) return fail("BYDAY needs 1 to 7 weekdays");
      rule.byday = std::move(*days);
    } else {
      return fail(fmt::format("`{}` is not supported", key));
    }
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  // These checks wait for the end of the loop because the keys they compare can arrive in either
  // order, such as BYDAY before FREQ.
  if (!have_freq) return fail("FREQ is missing");
  if (have_count && have_until) return fail("UNTIL and COUNT cannot be used together");
  if (!rule.byday.empty() && rule.freq != Freq::Weekly) return fail("BYDAY is supported for weekly rules only");
  return rule;
}

std::string Rule::text() const {
  std::string out = "FREQ=";
  out += kFreqWords[static_cast<std::size_t>(freq)];
  // An interval of 1 is left out, so a rule that spelled it out comes back shorter.
  if (interval != 1) out += fmt::format(";INTERVAL={}", interval);
  if (!byday.empty()) {
    out += ";BYDAY=";
    for (std::size_t i = 0; i < byday.size(); ++i) {
      if (i) out.push_back(',');
      out += day_code(byday[i]);
    }
  }
  if (until) {
    out += ";UNTIL=";
    time::append_date_text(out, *until);
  }
  if (count) out += fmt::format(";COUNT={}", *count);
  return out;
}

// Returns the occurrences from `from` to `to`, both included, in ascending order. Exceptions match
// by day, whatever their time, and each result takes its date from the rule and the rest from
// `start`.
std::expected<std::vector<EventTime>, error::Error> Rule::occurrences(const EventTime& start,
                                                                      std::span<const EventTime> exceptions,
                                                                      Date from, Date to) const {
  std::vector<EventTime> result;
  if (until && *until < to) to = *until;
  const std::int64_t start_days = civil::days_of(start.date());
  const std::int64_t from_days = civil::days_of(from);
  const std::int64_t to_days = civil::days_of(to);
  if (from_days > to_days || start_days > to_days) return result;

  std::vector<std::int64_t> skipped;
  skipped.reserve(exceptions.size());
  for (const auto& x : exceptions) skipped.push_back(civil::days_of(x.date()));
  std::sort(skipped.begin(), skipped.end());
  auto excepted = [&](std::int64_t day) { return std::binary_search(skipped.begin(), skipped.end(), day); };

  const std::int64_t step = interval;
  std::int64_t k = 0;
  // With a count the walk must begin at the first period, since earlier occurrences use it up.
  // Otherwise it may jump: daily, interval 3, window 100 days after the start gives q = 33 and k =
  // 32, so it visits days 96 and 99, drops them, and keeps 102.
  if (!count && (freq == Freq::Daily || freq == Freq::Weekly) && from_days > start_days) {
    // Periods wholly before the window change no result; skip them.
    const std::int64_t period_days = step * (freq == Freq::Weekly ? 7 : 1);
    const std::int64_t q = (from_days - start_days) / period_days;
    if (q >= 2) k = q - 1;
  }

  const std::vector<unsigned> offsets =
      freq == Freq::Weekly ? week_offsets(byday, start_days) : std::vector<unsigned>{};
  // Weeks are aligned to Monday, so an interval of 2 skips whole calendar weeks even when the
  // series starts midweek.
  const std::int64_t first_monday = start_days - civil::week_index_of(start_days);
  const civil::Ymd s0 = civil::civil_from_days(start_days);
  // Months numbered in one run make year changes plain arithmetic: December 2024 is 24299, three
  // months on is 24302, which divides into year 2025 and remainder 2, March.
  const std::int64_t start_month_index = s0.year * 12 + (s0.month - 1);

  std::uint64_t n = 0;
  std::array<std::int64_t, 7> candidates{};
  for (std::size_t period = 1;; ++period, ++k) {
    // Each period is computed from the start, not from the previous hit, so a monthly rule on the
    // 31st returns to the 31st after a shorter month.
    const std::int64_t s = k * step;
    std::int64_t anchor = 0;
    std::size_t ncand = 0;
    switch (freq) {
      case Freq::Daily:
        anchor = start_days + s;
        if (anchor > civil::kLastDay) return result;
        candidates[ncand++] = anchor;
        break;
      case Freq::Weekly:
        anchor = first_monday + 7 * s;
        if (anchor > civil::kLastDay) return result;
        // In the first week, listed days before the start are not occurrences and must not use up
        // the count.
        for (unsigned off : offsets)
          if (anchor + off >= start_days) candidates[ncand++] = anchor + off;
        break;
      case Freq::Monthly: {
        const std::int64_t mi = start_month_index + s;
        const std::int64_t y = civil::floor_div(mi, 12);
        const unsigned m = static_cast<unsigned>(civil::floor_mod(mi, 12)) + 1;
        if (y > templates::date::kMaxYear) return result;
        anchor = civil::days_from_civil(y, m, 1);
        // A month without this day gives no candidate: from 31 January the next is 31 March. The
        // skipped month does not use up the count.
        if (s0.day <= templates::date::days_in_month(static_cast<std::int32_t>(y), static_cast<std::uint8_t>(m)))
          candidates[ncand++] = anchor + s0.day - 1;
        break;
      }
      case Freq::Yearly: {
        const std::int64_t y = s0.year + s;
        if (y > templates::date::kMaxYear) return result;
        anchor = civil::days_from_civil(y, 1, 1);
        // A series starting on 29 February falls in leap years alone.
        if (s0.day <= templates::date::days_in_month(static_cast<std::int32_t>(y), static_cast<std::uint8_t>(s0.month)))
          candidates[ncand++] = civil::days_from_civil(y, s0.month, s0.day);
        break;
      }
    }
    // The anchor is the first day of the period, so nothing in this or a later one can fall inside
    // the window. It also ends the walk when a period has no candidates.
    if (anchor > to_days) return result;
    for (std::size_t i = 0; i < ncand; ++i) {
      const std::int64_t c = candidates[i];
      if (count && n >= *count) return result;
      if (c > to_days) return result;
      // Counted before the window and exception tests, so with COUNT=3 and one excepted day two
      // occurrences remain, not three.
      ++n;
      if (c < from_days || excepted(c)) continue;
      auto date = civil::date_of(c);
      if (!date) return result;
      // Too many results is an error, not a shortened list.
      if (result.size() >= kMaxOccurrences) return std::unexpected(error::Error::repeat_cap(kMaxOccurrences));
      result.push_back(start.on(*date));
    }
    // Counts the periods visited in this call, not k, so the jump above costs nothing. It bounds
    // rules whose count or window lies far away.
    if (period == kMaxPeriods) return std::unexpected(error::Error::repeat_cap(kMaxPeriods));
  }
}

// Cuts the series so that the head ends before `cut` and the tail starts at the first occurrence
// on or after it. Both sides must have an occurrence, or the split fails.
std::expected<Split, error::Error> Rule::split(const EventTime& start, Date cut) const {
  constexpr std::string_view kNoneBefore = "no occurrence before the cut; edit all of the series";
  constexpr std::string_view kNoneAfter = "no occurrence on or after the cut";
  constexpr std::int64_t kFirstStep = 400;
  constexpr std::int64_t kGrowth = 4;
  constexpr std::int64_t kMaxStep = std::numeric_limits<std::int32_t>::max();

  auto prev = cut.add_days(-1);
  if (!prev || *prev < start.date()) return fail(std::string(kNoneBefore));
  // Exceptions are left out on purpose: an excepted day still uses up the count, so it must be
  // part of c.
  auto before = occurrences(start, {}, start.date(), *prev);
  if (!before) return std::unexpected(before.error());
  if (before->empty()) return fail(std::string(kNoneBefore));
  const std::uint64_t c = before->size();

  const std::int64_t end = until ? civil::days_of(*until) : civil::kLastDay;
  std::int64_t d = civil::days_of(cut);
  std::int64_t span = kFirstStep;
  std::optional<EventTime> tail_start;
  // Looks for the tail in adjoining windows of growing length, 400 days, then 1600, then 6400.
  // Starting small keeps a dense rule under the result cap, while growth reaches rare dates in few
  // rounds.
  while (d <= end) {
    const std::int64_t hi = std::min(d + span, end);
    auto list = occurrences(start, {}, *civil::date_of(d), *civil::date_of(hi));
    if (!list) return std::unexpected(list.error());
    if (!list->empty()) {
      tail_start = list->front();
      break;
    }
    d = hi + 1;
    span = std::min(span * kGrowth, kMaxStep);
  }
  if (!tail_start) return fail(std::string(kNoneAfter));

  Split out{*this, *this, *tail_start};
  // The count is shared out: COUNT=10 with four occurrences before the cut becomes 4 and 6.
  // Without a count the head gets a new end date and the tail keeps the old one.
  if (count) {
    out.head.count = static_cast<std::uint32_t>(c);
    out.tail.count = static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{*count} - static_cast<std::int64_t>(c), 1));
    out.head.until.reset();
    out.tail.until.reset();
  } else {
    out.head.until = *prev;
  }
  return out;
}

}  // namespace calendar::recur
