/*
 * Finds notes that resemble a given one by turning its text into a weighted search. The words that
 * are frequent in the note but rare in the index become the query, and the hits go through the
 * same scoring as a question's, with the source note as the starting point for links and tags. The
 * source's own passages are dropped, and each remaining note is represented by its best readable
 * passage, shortened to a one-line snippet.
 */
#include "knowledge/rank/related.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "knowledge/rank/boost.hpp"
#include "knowledge/tokens.hpp"
#include "order.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace knowledge::rank::related {

namespace {

constexpr double kMinWeight = 0.3;  // the least weight a kept word gets
constexpr std::size_t kMaxExpansions = 6;

// Counts the bytes that do not continue a UTF-8 character, so a two-byte letter counts once.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::vector<std::pair<std::string, float>> distinctive_words(const index::Index& index, std::string_view text) {
  std::unordered_map<std::string, std::uint32_t> counts;
  tokens::TermScanner scan(text);
  while (scan.next()) {
    if (char_count(scan.term()) <= 2) continue;
    auto [it, added] = counts.try_emplace(std::string(scan.term()), 0);
    // Stops at the maximum, since wrapping round to 0 would make the commonest word look absent.
    if (it->second != UINT32_MAX) ++it->second;
  }
  const double n = static_cast<double>(index.passage_count());
  std::vector<std::pair<std::string, double>> weighted;
  for (const auto& [word, tf] : counts) {
    const std::uint64_t df = index.df(word);
    // A word the index does not hold could match nothing, and would divide by zero below.
    if (df == 0) continue;
    // Among 1000 passages, a word used 3 times here and found in 10 passages weighs 3 * ln(101),
    // about 13.8; one found in all 1000 weighs 3 * ln(2), about 2.1. Scaled by the greatest weight
    // they become 1.0 and 0.15, and the latter is raised to 0.3.
    weighted.emplace_back(word, tf * std::log(n / static_cast<double>(df) + 1.0));
  }
  // The map yields words in no fixed order, so ties are settled by the word itself; otherwise the
  // cut below could keep different words for the same text.
  std::sort(weighted.begin(), weighted.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  if (weighted.size() > kMaxDistinctive) weighted.resize(kMaxDistinctive);
  std::vector<std::pair<std::string, float>> out;
  if (weighted.empty()) return out;
  // Keeps the division defined should the greatest weight be 0.
  const double m = std::max(weighted.front().second, std::numeric_limits<double>::epsilon());
  for (auto& [w, x] : weighted) out.emplace_back(std::move(w), static_cast<float>(std::max(x / m, kMinWeight)));
  return out;
}

std::string one_line(std::string_view text) {
  std::string out;
  std::size_t chars = 0;
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    auto d = text::decode_at(text, i);
    // Moves on by at least one byte, so the loop ends even if nothing could be decoded.
    const std::size_t len = d.len == 0 ? 1 : d.len;
    if (text::is_white_space(d.cp)) {
      // The space is only noted here and written once another character follows, which drops white
      // space at both ends and shrinks inner runs to one space.
      pending_space = !out.empty();
      i += len;
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      ++chars;
      pending_space = false;
    }
    out.append(text.substr(i, len));
    ++chars;
    i += len;
  }
  if (chars > kSnippetChars) {
    // Steps over whole characters, each a first byte with its continuation bytes, so the cut never
    // splits one. The ellipsis comes on top of kSnippetChars.
    std::size_t i = 0, n = 0;
    while (i < out.size() && n < kSnippetChars) {
      ++i;
      while (i < out.size() && (static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) ++i;
      ++n;
    }
    out.resize(i);
    out += "\u2026";
  }
  return out;
}

std::expected<std::vector<RelatedNote>, error::Error> related(const index::Index& index, const vocab::Vocab& vocab,
                                                             const graph::Signals& signals, const Switches& switches,
                                                             std::string_view source, std::size_t limit,
                                                             Notes& notes) {
  std::vector<RelatedNote> out;
  const std::string* text = notes.content(source);
  // An unreadable source gives an empty list, as does one without distinctive words; only a failed
  // search is an error.
  if (!text) return out;
  const auto words = distinctive_words(index, *text);
  if (words.empty()) return out;
  std::vector<std::string> terms;
  for (const auto& [w, x] : words) terms.push_back(w);
  std::vector<vocab::Expansion> expansions;
  if (switches.learn_vocab) {
    expansions = vocab.expand(terms, std::min(index::kMaxWeightedTerms - terms.size(), kMaxExpansions));
  }
  auto weighted = weighted_terms(terms, expansions);
  // Replaces the 1.0 that weighted_terms gave each word. The first entries match `words` one for
  // one, and the expansions after them keep their own weights.
  for (std::size_t i = 0; i < words.size(); ++i) weighted[i].second = words[i].second;
  auto hits = index.search_weighted(weighted, pool_size(limit));
  if (!hits) return std::unexpected(hits.error());
  // The source would otherwise match its own words best. Its passages have already taken places in
  // the pool, so fewer hits may remain than were asked for.
  std::erase_if(*hits, [&](const index::Hit& h) { return h.path == source; });

  boost::Boost boost(signals, switches.follow_links, switches.use_tags, {std::string(source)}, terms);
  std::map<std::string, double, std::less<>> recent;
  if (switches.prefer_recent) {
    std::vector<std::string> paths;
    for (const auto& h : *hits) paths.push_back(h.path);
    recent = boost::recency(signals, paths);
  }
  auto scored = score_hits(std::move(*hits), expansions, boost, recent);
  // The list is best first, so the first passage accepted for a note is its strongest. If that one
  // cannot be read, a later passage of the same note can stand in.
  for (const auto& s : scored) {
    if (out.size() >= limit) break;
    if (std::any_of(out.begin(), out.end(), [&](const RelatedNote& r) { return r.path == s.path; })) continue;
    auto passage = notes.text(s.path, s.start, s.end);
    if (!passage) continue;
    out.push_back({s.path, static_cast<float>(s.score), one_line(*passage), s.signals});
  }
  return out;
}

json::Value notes_json(const std::vector<RelatedNote>& list) {
  json::Value v = json::Value::array();
  for (const auto& r : list) {
    json::Value o = json::Value::object();
    o["path"] = r.path;
    o["score"] = static_cast<double>(r.score);
    o["signals"] = signals_json(r.signals);
    o["snippet"] = r.snippet;
    v.push_back(std::move(o));
  }
  return v;
}

}  // namespace knowledge::rank::related
