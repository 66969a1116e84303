/*
 * Checks the prose lines of a note against the vault: wiki links whose target resolves to no
 * title, and words missing from the known vocabulary. Both passes do nothing when that data is
 * absent or empty, turn offsets within a line into offsets in the whole text, and stop once the
 * sink is full. Looking for replacements is the costly part, so it is capped per note; past the
 * cap, issues are still reported, without suggestions.
 */
#include <algorithm>

#include <fmt/format.h>

#include "chars.hpp"
#include "distance.hpp"
#include "lint/spelling.hpp"
#include "lint/titles.hpp"
#include "prose.hpp"
#include "rule_steps.hpp"
#include "text/ascii.hpp"

namespace lint::rules::steps {

namespace {

constexpr std::size_t kLineCut = 20000;
// Counts lookups, including those that find nothing, while the cap on words below counts only
// words that got a suggestion.
constexpr std::size_t kMaxLinkSuggestions = 100;
constexpr std::size_t kMaxWordsWithSuggestions = 40;
constexpr std::size_t kMaxKnownVisited = 200000;
constexpr std::size_t kMaxSuggestions = 3;
constexpr std::size_t kMaxSuggestionDistance = 2;
constexpr std::size_t kShortestChecked = 4;
constexpr std::size_t kLongestChecked = 30;

// Setting 0x20 folds capitals onto small letters: 'A' (0x41) becomes 'a' (0x61).
bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool ascii_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// A target ending in a short extension other than `md` names a file that is
// no note.
bool names_other_file(std::string_view target) {
  // "photo.png" is another file. "Plan.md" is a note, and so is "v1.2", whose ending has no
  // letter.
  const std::size_t dot = target.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = target.substr(dot + 1);
  if (ext.empty() || ext.size() > 5) return false;
  if (!std::all_of(ext.begin(), ext.end(), ascii_alnum)) return false;
  if (!std::any_of(ext.begin(), ext.end(), ascii_letter)) return false;
  return !text::ascii_iequals(ext, "md");
}

// Code spans are ordered and disjoint.
bool in_code(const std::vector<std::pair<std::size_t, std::size_t>>& spans, std::size_t at) {
  // The search finds the first span starting after `at`, so only the one before it can hold `at`.
  // Ends are exclusive.
  auto it = std::upper_bound(spans.begin(), spans.end(), at,
                             [](std::size_t a, const auto& s) { return a < s.first; });
  return it != spans.begin() && at < std::prev(it)->second;
}

}  // namespace

void unresolved_links(Sink& sink) {
  const model::Context& ctx = sink.context();
  // With no titles to compare against, every link would look broken.
  if (!ctx.titles || ctx.titles->empty()) return;
  const titles::Titles& titles = *ctx.titles;
  const scan::Doc& doc = sink.doc();
  const std::size_t slash = ctx.path.rfind('/');
  const std::string_view folder =
      slash == std::string::npos ? std::string_view() : std::string_view(ctx.path).substr(0, slash);
  std::size_t asked = 0;
  for (const scan::Line& l : doc.lines) {
    if (!scan::is_prose(l.kind)) continue;
    const std::string_view line = chars::cut(doc.content(l), kLineCut);
    std::size_t m = line.find("[[");
    if (m == std::string_view::npos) continue;
    const auto spans = scan::code_spans(line);
    // Steps past the opening brackets only, not past the close, so in "[[a [[b]]" the outer
    // candidate is dropped for its inner bracket and "[[b]]" is still found.
    for (; m != std::string_view::npos; m = line.find("[[", m + 2)) {
      if (in_code(spans, m)) continue;
      const std::size_t close = line.find("]]", m + 2);
      if (close == std::string_view::npos) continue;
      const std::string_view inner = line.substr(m + 2, close - m - 2);
      if (inner.find('[') != std::string_view::npos) continue;
      // For "[[Plan#Goals|see]]" this is "Plan". With no separator the search gives npos, and the
      // minimum keeps the whole of `inner`.
      const std::string_view raw = inner.substr(0, std::min(inner.size(), inner.find_first_of("#|^")));
      const std::string_view target = text::trim(raw);
      // "[[#Goals]]" leaves an empty target, which names no note to look up.
      if (target.empty() || names_other_file(target)) continue;
      if (titles.resolves(target)) continue;
      const std::size_t from = l.start + m + 2;
      std::optional<model::Fix> fix;
      if (asked < kMaxLinkSuggestions) {
        ++asked;
        if (auto match = titles.closest(target, folder)) {
          model::Fix f;
          f.label = fmt::format("Replace with {}", match->title);
          // The range covers `raw`, not the trimmed target, so spaces around the name are replaced
          // too, while a heading or alias after it stays.
          f.edits.push_back({match->title, {from, from + raw.size()}});
          fix = std::move(f);
        }
      }
      std::vector<model::Fix> extra;
      // Has no edits, only a label: applying it as text changes nothing.
      extra.push_back(model::Fix{"Create note", {}, false});
      sink.add("unresolved-link", from, from + raw.size(), fmt::format("Note \"{}\" does not exist", target),
               std::move(fix), std::move(extra));
      if (sink.full()) return;
    }
  }
}

namespace {

struct Suggested {
  std::size_t distance;
  std::string_view word;
};

// Up to three known words within distance 2 of `word`, nearest first. The results are views of
// what `known` holds. The last three parameters are buffers the caller keeps, so that many words
// share their memory.
std::vector<std::string_view> suggestions(std::string_view word, const model::KnownWords& known,
                                          std::u32string& target, std::u32string& candidate,
                                          std::vector<std::size_t>& row) {
  target.clear();
  chars::decode_all(target, chars::lower(word));
  std::vector<Suggested> kept;
  const std::size_t visit = std::min(known.size(), kMaxKnownVisited);
  for (std::size_t i = 0; i < visit; ++i) {
    const std::string_view w = known[i];
    const std::size_t n = chars::char_count(w);
    // Lengths that differ by 3 need at least 3 insertions or deletions, so such words are dropped
    // before the dearer decoding and comparison.
    const std::size_t gap = n > target.size() ? n - target.size() : target.size() - n;
    if (gap >= 3) continue;
    candidate.clear();
    chars::decode_all(candidate, w);
    // Anything farther than 2 comes back as 3 and is not kept.
    const std::size_t d = distance::bounded(target, candidate, kMaxSuggestionDistance, row);
    if (d <= kMaxSuggestionDistance) kept.push_back({d, w});
  }
  // Ties are settled by the word itself, so the choice does not depend on the order of `known`.
  std::stable_sort(kept.begin(), kept.end(), [](const Suggested& a, const Suggested& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.word < b.word;
  });
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < kept.size() && i < kMaxSuggestions; ++i) out.push_back(kept[i].word);
  return out;
}

// Checked only: four to thirty letters, not in capitals.
bool checked(std::string_view word) {
  std::size_t n = 0;
  bool lower_after_first = false;
  for (std::size_t i = 0; i < word.size();) {
    const unsigned char b = static_cast<unsigned char>(word[i]);
    char32_t cp = b;
    std::size_t len = 1;
    if (b >= 0x80) {
      const auto d = text::decode_at(word, i);
      cp = d.cp;
      len = d.len == 0 ? 1 : d.len;
    }
    // Any character that is no letter rules the word out, so "don't" and "well-known", which the
    // walker yields whole, are not checked.
    if (!chars::is_alpha(cp)) return false;
    // "NASA" has no small letter after its first and is passed over; "Nasa" and "iPhone" are
    // checked.
    if (n > 0 && chars::is_lower(cp)) lower_after_first = true;
    ++n;
    i += len;
  }
  return n >= kShortestChecked && n <= kLongestChecked && lower_after_first;
}

}  // namespace

void spelling(Sink& sink) {
  const model::Context& ctx = sink.context();
  if (!ctx.known_words || ctx.known_words->empty()) return;
  const model::KnownWords& known = *ctx.known_words;
  const scan::Doc& doc = sink.doc();
  std::size_t suggested = 0;
  std::u32string target, candidate;
  std::vector<std::size_t> row;
  std::string lowered;
  prose::Walker walker;
  for (const scan::Line& l : doc.lines) {
    if (!scan::is_prose(l.kind)) continue;
    const std::string_view line = chars::cut(doc.content(l), kLineCut);
    // The visitor returns true to go on. False comes back only when the sink has filled, and then
    // ends the whole pass, not just this line.
    const bool more = walker.each_prose_word(line, [&](std::size_t offset, std::string_view word) {
      if (!checked(word)) return true;
      lowered.clear();
      chars::append_lower(lowered, word);
      if (known.contains(lowered)) return true;
      const model::Range range{l.start + offset, l.start + offset + word.size()};
      std::optional<model::Fix> fix;
      std::vector<model::Fix> extra;
      if (suggested < kMaxWordsWithSuggestions) {
        const auto found = suggestions(word, known, target, candidate, row);
        if (!found.empty()) {
          ++suggested;
          // The nearest word becomes the main fix and the others are offered beside it.
          fix = spelling::suggestion_fix(word, range, found[0]);
          for (std::size_t i = 1; i < found.size(); ++i) extra.push_back(spelling::suggestion_fix(word, range, found[i]));
        }
      }
      sink.add("spelling", range.start, range.end, fmt::format("\"{}\" is not in this vault's vocabulary", word),
               std::move(fix), std::move(extra));
      return !sink.full();
    });
    if (!more) return;
  }
}

}  // namespace lint::rules::steps
