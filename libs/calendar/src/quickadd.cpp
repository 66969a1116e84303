/*
 * Turns a short typed phrase into a calendar event. parse_quick checks the size and splits the
 * phrase into words, then Phrase walks them with one cursor: each step consumes a recognised
 * construct or adds a single word to the title. Pieces can come in any order because they are only
 * stored on the way and combined in assemble at the end. A second day, time, length or repeat is
 * an error, while tags and reminders add up and a later calendar replaces an earlier one. The
 * words are views, so the phrase must outlive the parse.
 */
#include <array>
#include <vector>

#include <fmt/format.h>

#include "calendar/quickadd.hpp"
#include "calendar/recur.hpp"
#include "civil.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace calendar::quickadd {

namespace {

using clock::Clock;
using Result = std::expected<void, error::Error>;

constexpr std::string_view kEveryShape = "write every day, every 2 weeks, every monday, every weekday";
constexpr std::size_t kMaxNameBytes = 64;
// The first number that does not fit the 8-bit day handed to Date::make.
constexpr unsigned kNoDay = 256;

struct WeekdayName {
  std::string_view word;
  unsigned day;
};
// Numbered from Sunday as 0, because next_weekday subtracts civil::weekday_of from these and
// every() casts them to Weekday. The words are lower case, so callers fold first.
constexpr WeekdayName kWeekdays[] = {
    {"sunday", 0},   {"sun", 0},    {"monday", 1},    {"mon", 1},      {"tuesday", 2}, {"tue", 2},
    {"tues", 2},     {"wednesday", 3}, {"wed", 3},    {"thursday", 4}, {"thu", 4},     {"thur", 4},
    {"thurs", 4},    {"friday", 5}, {"fri", 5},       {"saturday", 6}, {"sat", 6},
};
constexpr std::array<std::array<std::string_view, 2>, 12> kMonths = {{{"jan", "january"},
                                                                     {"feb", "february"},
                                                                     {"mar", "march"},
                                                                     {"apr", "april"},
                                                                     {"may", "may"},
                                                                     {"jun", "june"},
                                                                     {"jul", "july"},
                                                                     {"aug", "august"},
                                                                     {"sep", "september"},
                                                                     {"oct", "october"},
                                                                     {"nov", "november"},
                                                                     {"dec", "december"}}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::unexpected<error::Error> fail(std::string_view word, std::string reason) {
  return std::unexpected(bad(word, std::move(reason)));
}

std::optional<unsigned> weekday_of(std::string_view w) {
  for (const auto& d : kWeekdays)
    if (d.word == w) return d.day;
  return std::nullopt;
}

// The result counts from 1. Trailing dots are dropped, so "jan." is January.
std::optional<unsigned> month_of(std::string_view w) {
  while (!w.empty() && w.back() == '.') w.remove_suffix(1);
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (kMonths[i][0] == w || kMonths[i][1] == w) return static_cast<unsigned>(i + 1);
  return std::nullopt;
}

// Reads plain and ordinal numbers: "3rd" gives 3 and "2" gives 2. A bare suffix leaves nothing and
// is no number. The limit of four digits keeps the result at 9999 or less, so the sum cannot
// overflow.
std::optional<unsigned> number_of(std::string_view w) {
  for (std::string_view suffix : {"st", "nd", "rd", "th"})
    while (w.size() >= 2 && w.substr(w.size() - 2) == suffix) w.remove_suffix(2);
  if (w.empty() || w.size() > 4) return std::nullopt;
  unsigned n = 0;
  for (char c : w) {
    if (!is_digit(c)) return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

// Tests the shape only. "2025-13-40" passes, so day_expression can report it as a wrong date
// instead of letting it slip into the title.
bool date_shape(std::string_view w) {
  if (w.size() != 10 || w[4] != '-' || w[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_digit(w[i])) return false;
  return true;
}

std::expected<Date, error::Error> next_weekday(Date today, std::optional<unsigned> wanted, bool strict) {
  if (!wanted) return fail("next", "a weekday must follow");
  const unsigned now = civil::weekday_of(civil::days_of(today));
  // Days forward to the wanted weekday. From Wednesday (3) to Monday (1) is (1 + 7 - 3) % 7 = 5;
  // the added 7 keeps the unsigned difference from wrapping.
  unsigned distance = (*wanted + 7 - now) % 7;
  // On a Friday, "friday" means today and "next friday" means a week later. On other days both
  // give the same date.
  if (strict && distance == 0) distance = 7;
  return shift(today, static_cast<std::int32_t>(distance));
}

// Checks the text after @ or #. The limit counts bytes while the check goes by code point, so
// letters outside ASCII are allowed but use up more of it. Errors quote `whole`, sign included.
std::expected<std::string, error::Error> name(std::string_view rest, std::string_view whole) {
  auto refuse = [&] { return fail(whole, "use letters, digits, - _ or /"); };
  if (rest.empty() || rest.size() > kMaxNameBytes) return refuse();
  for (std::size_t pos = 0; pos < rest.size();) {
    auto d = text::decode_at(rest, pos);
    const char32_t c = d.cp;
    if (!(text::is_alphanumeric(c) || c == '-' || c == '_' || c == '/')) return refuse();
    pos += d.len;
  }
  return std::string(rest);
}

struct Time {
  Clock start;
  // Set only when a range was typed; a length is kept apart and applied in assemble.
  std::optional<Clock> end;
};

class Phrase {
 public:
  Phrase(std::vector<std::string_view> words, Date today) : words_(std::move(words)), today_(today) {}

  std::expected<model::Event, error::Error> read() {
    while (pos_ < words_.size())
      if (auto r = step(); !r) return std::unexpected(r.error());
    return assemble();
  }

 private:
  // Folds a word for keyword tests. Past the end it gives an empty string, so look-ahead needs no
  // bounds check; where a missing word has its own message, has() is asked first.
  std::string lower(std::size_t offset) const {
    return pos_ + offset < words_.size() ? text::ascii_lower(words_[pos_ + offset]) : std::string();
  }
  bool has(std::size_t offset) const { return pos_ + offset < words_.size(); }
  std::string_view typed(std::size_t offset) const { return has(offset) ? words_[pos_ + offset] : std::string_view(); }

  // Up to `n` words from the current one, as typed, joined by spaces.
  std::string typed_run(std::size_t n) const {
    std::string out;
    for (std::size_t i = 0; i < n && has(i); ++i) {
      if (i) out.push_back(' ');
      out += words_[pos_ + i];
    }
    return out;
  }

  // Whether a day expression starts at `word`, `following` being the word
  // after it.
  static bool day_ahead(const std::string& word, const std::string& following) {
    if (word == "tomorrow" || word == "today" || weekday_of(word) || date_shape(word)) return true;
    // A month or a number alone is not a day, so in "may meeting" the word "may" stays in the
    // title. Both "may 5" and "5 may" count.
    if (month_of(word) && number_of(following)) return true;
    return number_of(word) && month_of(following);
  }

  // Handles the construct at pos_ and moves past it. The order of the tests decides what a word
  // means. Words such as "at", "for", "every" and "remind" commit: if what follows cannot be read,
  // the phrase fails instead of turning into title text.
  Result step() {
    const std::string w = lower(0);
    const std::string_view as_typed = words_[pos_];
    if (!as_typed.empty() && as_typed.front() == '@') {
      auto n = name(as_typed.substr(1), as_typed);
      if (!n) return std::unexpected(n.error());
      calendar_ = std::move(*n);
      ++pos_;
      return {};
    }
    if (!as_typed.empty() && as_typed.front() == '#') {
      auto n = name(as_typed.substr(1), as_typed);
      if (!n) return std::unexpected(n.error());
      tags_.push_back(std::move(*n));
      ++pos_;
      return {};
    }
    // False means no day starts here and nothing was consumed, so the same word goes on to the
    // tests below.
    if (auto r = day_expression(); !r) return std::unexpected(r.error());
    else if (*r) return {};
    // "from" is a common title word, so it counts only when a time and "to" follow; "letter from
    // anna" stays in the title.
    if (w == "from" && has(2) && lower(2) == "to" && clock::clock_shaped(lower(1), true)) return time_words();
    if (w == "at") {
      if (!has(1)) return fail("at", "a time must follow");
      // After "at" a bare hour is enough, so "at 9" is 09:00.
      auto r = time_token(lower(1), true);
      pos_ += 2;
      return r;
    }
    // A bare number is refused here, so "3 cats" stays in the title, while "3pm", "9:30" and
    // "9-10" are taken as times.
    if (clock::clock_shaped(w, false)) {
      auto r = time_token(w, false);
      pos_ += 1;
      return r;
    }
    if (w == "for") return length();
    if (w == "daily" || w == "weekly" || w == "monthly" || w == "yearly") {
      auto rule = recur::Rule::parse(w);
      // The word forms and every() share one slot, so "daily" together with "every monday" is
      // refused.
      if (rule_) return fail(w, "a second repeat");
      rule_ = std::move(*rule);
      ++pos_;
      return {};
    }
    if (w == "every") return every();
    if (w == "remind") return remind();
    title_.push_back(as_typed);
    ++pos_;
    return {};
  }

  // True when a day expression was read.
  std::expected<bool, error::Error> day_expression() {
    std::size_t skip = 0;
    std::string day_word;
    // "on" is swallowed only when a day follows it; otherwise it is left for the title.
    if (lower(0) == "on" && has(1) && day_ahead(lower(1), lower(2))) {
      skip = 1;
      day_word = lower(1);
    } else if (day_ahead(lower(0), lower(1))) {
      day_word = lower(0);
    } else if (lower(0) == "next" && weekday_of(lower(1))) {
      day_word = "next";
    } else {
      return false;
    }
    // Taken before the cursor moves, to quote in errors.
    const std::string expression = typed_run(skip + 2);
    // Counts the words to consume, "on" included. "on 5 may" has skip 1 and ends with used 3.
    std::size_t used = skip + 1;
    // Starts as today, which is why the branch for "today" has nothing to do.
    std::expected<Date, error::Error> day = today_;
    if (day_word == "today") {
    } else if (day_word == "tomorrow") {
      day = shift(today_, 1);
    } else if (auto wd = weekday_of(day_word)) {
      day = next_weekday(today_, wd, false);
    } else if (day_word == "next") {
      day = next_weekday(today_, weekday_of(lower(skip + 1)), true);
      used = skip + 2;
    } else if (date_shape(day_word)) {
      auto t = time::EventTime::parse(day_word);
      if (!t) return fail(typed(skip), "not a real date; write YYYY-MM-DD");
      day = t->date();
    } else {
      day = month_day(day_word, lower(skip + 1), typed(skip), expression);
      used = skip + 2;
    }
    if (!day) return std::unexpected(day.error());
    // Checked after parsing, so an unreadable second day is reported as unreadable first.
    if (day_) return fail(expression, "a second day");
    day_ = *day;
    pos_ += used;
    return true;
  }

  std::expected<Date, error::Error> month_day(const std::string& word, const std::string& following,
                                              std::string_view day_word, const std::string& expression) const {
    std::optional<unsigned> month, number;
    if (month_of(word) && number_of(following)) {
      month = month_of(word);
      number = number_of(following);
    } else if (number_of(word) && month_of(following)) {
      number = number_of(word);
      month = month_of(following);
    } else {
      return fail(day_word, "unreadable date");
    }
    // Without this cut the cast would wrap, and "may 257" would become May 1. Zero is no day of
    // any month, so Date::make refuses it.
    const auto day = static_cast<std::uint8_t>(*number >= kNoDay ? 0 : *number);
    auto d = Date::make(today_.year(), static_cast<std::uint8_t>(*month), day);
    // A date without a year means the next time it occurs, today included. On 10 June 2025, "5
    // may" gives 5 May 2026. The retry also covers 29 February when this year has none but the
    // next one does.
    if (!d || *d < today_) d = Date::make(today_.year() + 1, static_cast<std::uint8_t>(*month), day);
    if (!d) return fail(expression, "not a real date");
    return *d;
  }

  // Both ways of typing a time end here, which is what limits a phrase to one.
  Result record_time(Time t, std::string_view word) {
    if (time_) return fail(word, "a second time");
    time_ = t;
    return {};
  }

  Result time_token(const std::string& token, bool at) {
    // The shape test also lets "9-10-11" through. The split is at the first dash, so "10-11"
    // reaches clock as the end and is refused there.
    if (token.find('-') != std::string::npos && clock::clock_shaped(token, true)) {
      const auto dash = token.find('-');
      const std::string start_text = token.substr(0, dash), end_text = token.substr(dash + 1);
      auto end = clock::clock(end_text, true);
      if (!end) return std::unexpected(end.error());
      auto suffixed = [](const std::string& s) {
        return s.size() >= 2 && (s.ends_with("am") || s.ends_with("pm"));
      };
      const std::string end_suffix = suffixed(end_text) ? end_text.substr(end_text.size() - 2) : std::string();
      // A suffix typed only on the end is lent to the start: "1-3pm" is read as 1pm to 3pm.
      const bool borrow = !end_suffix.empty() && !suffixed(start_text);
      auto start = clock::clock(borrow ? start_text + end_suffix : start_text, true);
      if (!start) return std::unexpected(start.error());
      auto minutes = [](const Clock& c) { return c.hour * 60 + c.minute; };
      // If the lent pm puts the start at or after the end, the morning is tried. "11-1pm" first
      // gives 23:00 to 13:00, then 11:00 to 13:00.
      if (borrow && end_suffix == "pm" && minutes(*start) >= minutes(*end)) {
        start = clock::clock(start_text + "am", true);
        if (!start) return std::unexpected(start.error());
      }
      return record_time({*start, *end}, token);
    }
    auto start = clock::clock(token, at);
    if (!start) return std::unexpected(start.error());
    return record_time({*start, std::nullopt}, token);
  }

  Result time_words() {
    auto start = clock::clock(lower(1), true);
    if (!start) return std::unexpected(start.error());
    auto end = clock::clock(lower(3), true);
    // With no word after "to", lower(3) is empty and fails here as well.
    if (!end) return fail(lower(3), "unreadable end time");
    if (auto r = record_time({*start, *end}, "from"); !r) return r;
    pos_ += 4;
    return {};
  }

  Result length() {
    if (!has(1)) return fail("for", "a length must follow, like 1h or 90 min");
    auto len = clock::duration(typed(1), has(2) ? std::optional(typed(2)) : std::nullopt);
    if (!len) return std::unexpected(len.error());
    if (length_) return fail(typed(1), "a second length");
    length_ = len->minutes;
    // One for "for" plus the words the length took: "for 1h" moves by 2 and "for 90 min" by 3.
    pos_ += 1 + len->words;
    return {};
  }

  Result every() {
    // Up to three words as typed, kept for the error messages.
    const std::string description = typed_run(3);
    std::uint32_t interval = 1;
    std::string unit = lower(1);
    // Ordinals work too, so "every 2nd day" gives an interval of 2.
    const auto number = number_of(lower(1));
    if (number) {
      interval = *number;
      unit = lower(2);
    }
    std::string stem = unit;
    while (!stem.empty() && stem.back() == 's') stem.pop_back();
    recur::Rule rule;
    std::size_t used = number ? 3 : 2;
    if (stem == "day" || stem == "week" || stem == "month" || stem == "year") {
      // The number can be anything from 0 to 9999 at this point, so both ends need checking.
      if (interval < 1 || interval > recur::kMaxInterval) return fail(description, "the interval must be from 1 to 1000");
      rule.freq = stem == "day"     ? recur::Freq::Daily
                  : stem == "week"  ? recur::Freq::Weekly
                  : stem == "month" ? recur::Freq::Monthly
                                    : recur::Freq::Yearly;
      rule.interval = interval;
    } else if (!number && (unit == "weekday" || unit == "weekdays")) {
      rule.freq = recur::Freq::Weekly;
      using W = templates::date::Weekday;
      rule.byday = {W::Monday, W::Tuesday, W::Wednesday, W::Thursday, W::Friday};
    } else if (!number && !unit.empty()) {
      rule.freq = recur::Freq::Weekly;
      std::size_t from = 0;
      // Reads a comma list typed without spaces. "mon,wed" takes "mon" from 0, then "wed" from 4,
      // and byday becomes Monday, Wednesday. A trailing comma leaves an empty piece, which is no
      // weekday and fails, as does an eighth name.
      while (true) {
        auto comma = unit.find(',', from);
        auto day = weekday_of(std::string_view(unit).substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (!day || rule.byday.size() == 7) return fail(description, std::string(kEveryShape));
        rule.byday.push_back(static_cast<templates::date::Weekday>(*day));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    } else {
      return fail(description, std::string(kEveryShape));
    }
    // Nothing is stored or consumed until the whole repeat has been read.
    if (rule_) return fail("every", "a second repeat");
    rule_ = std::move(rule);
    pos_ += used;
    return {};
  }

  Result remind() {
    std::size_t at = 1;
    if (lower(1) == "me") at = 2;
    if (!has(at)) return fail("remind", "a time must follow, like 10 min");
    auto len = clock::duration(typed(at), has(at + 1) ? std::optional(typed(at + 1)) : std::nullopt);
    if (!len) return std::unexpected(len.error());
    reminders_.push_back(len->minutes);
    // Counted from "remind". In "remind me 10 min before", at is 2 and the length takes 2 words,
    // so used is 4; "before" sits there and makes it 5.
    std::size_t used = at + len->words;
    if (lower(used) == "before") ++used;
    pos_ += used;
    return {};
  }

  // Runs once all words are consumed and makes the checks that need several pieces together. It
  // copies the words into the event, so the result no longer depends on the phrase.
  std::expected<model::Event, error::Error> assemble() const {
    if (title_.empty()) return fail("", "no title left; write what the event is");
    model::Event e;
    for (std::size_t i = 0; i < title_.size(); ++i) {
      if (i) e.title.push_back(' ');
      e.title += title_[i];
    }
    // Without a day the event is today, even if the time has already passed.
    const Date day = day_.value_or(today_);
    if (time_) {
      e.start = time::EventTime::at(day, time_->start.hour, time_->start.minute);
      if (time_->end) {
        // A typed end lies on the start's day and takes precedence over a length. Only a length
        // can carry the end past midnight: 23:00 for 2h ends at 01:00 the next day.
        e.end = time::EventTime::at(day, time_->end->hour, time_->end->minute);
      } else if (length_) {
        auto m = clock::add_minutes(day, time_->start.hour, time_->start.minute, *length_);
        if (!m) return std::unexpected(m.error());
        e.end = time::EventTime::at(m->date, m->hour, m->minute);
      }
      // Refuses ranges such as "9-5", where no suffix tells that the 5 is in the afternoon.
      if (e.end && *e.end <= e.start) return fail("", "the end must be after the start");
    } else {
      if (length_) return fail("for", "a length needs a time");
      e.start = time::EventTime::all_day(day);
    }
    if (rule_) e.repeat = rule_->text();
    e.calendar = calendar_;
    for (auto m : reminders_) e.reminders.push_back({m});
    e.tags = tags_;
    return e;
  }

  std::vector<std::string_view> words_;
  // Index of the first unread word; look-ahead offsets count from here.
  std::size_t pos_ = 0;
  Date today_;
  std::vector<std::string_view> title_;
  std::vector<std::string> tags_;
  std::vector<std::uint32_t> reminders_;
  std::optional<std::string> calendar_;
  std::optional<recur::Rule> rule_;
  std::optional<std::uint32_t> length_;
  std::optional<Date> day_;
  std::optional<Time> time_;
};

// Cuts at Unicode white space and returns views into `phrase`. `begin` is npos between words, so
// runs of spaces give no empty words.
std::vector<std::string_view> split_words(std::string_view phrase) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, begin = std::string_view::npos;
  while (pos < phrase.size()) {
    auto d = text::decode_at(phrase, pos);
    // Moves at least one byte, so the loop ends whatever length the decoder reports.
    const std::size_t len = d.len == 0 ? 1 : d.len;
    if (text::is_white_space(d.cp)) {
      if (begin != std::string_view::npos) words.push_back(phrase.substr(begin, pos - begin));
      begin = std::string_view::npos;
    } else if (begin == std::string_view::npos) {
      begin = pos;
    }
    pos += len;
  }
  // The last word has no space after it to close it.
  if (begin != std::string_view::npos) words.push_back(phrase.substr(begin));
  return words;
}

}  // namespace

std::expected<model::Event, error::Error> parse_quick(std::string_view phrase, Date today) {
  // The byte limit comes first, so an oversized phrase is refused before it is split.
  if (phrase.size() > kMaxPhraseBytes)
    return fail("", fmt::format("the phrase is {} bytes, the most allowed is {}", phrase.size(), kMaxPhraseBytes));
  auto words = split_words(phrase);
  if (words.size() > kMaxPhraseWords)
    return fail("", fmt::format("{} words, the most allowed is {}", words.size(), kMaxPhraseWords));
  return Phrase(std::move(words), today).read();
}

}  // namespace calendar::quickadd
