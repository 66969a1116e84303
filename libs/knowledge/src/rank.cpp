/*
 * Turns a question into ranked passages and writes them as JSON. The question is reduced to terms,
 * widened with learnt words if that is switched on, and searched for a pool of hits that is
 * usually larger than the answer. Each hit's search score is then multiplied by what links, tags
 * and recency add, and the sorted list is walked twice to pick passages whose text can still be
 * read. Notes supplies that text and keeps every body it has loaded, so the passages of one note
 * cost one load. The weighting, pool size and scoring are shared with the search for related
 * notes.
 */
#include "knowledge/rank/rank.hpp"

#include <algorithm>
#include <set>

#include "knowledge/analysis.hpp"
#include "knowledge/rank/boost.hpp"
#include "knowledge/tokens.hpp"
#include "order.hpp"
#include "text/utf8.hpp"

namespace knowledge::rank {

namespace {

constexpr std::size_t kMaxLimit = 50;
constexpr std::size_t kPoolPerPassage = 12;
constexpr std::size_t kMinPool = 60;
constexpr std::size_t kMaxPool = 400;
constexpr std::size_t kMaxExpansions = 6;
constexpr std::size_t kTopNotes = 3;
constexpr std::size_t kFirstPassPerNote = 2;
// A smaller recency still raises the score; it is just not named among the signals.
constexpr double kMinExplainedRecency = 0.01;

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ", ";
    out += words[i];
  }
  return out;
}

std::string_view kind_word(SignalKind k) {
  switch (k) {
    case SignalKind::Text: return "text";
    case SignalKind::Link: return "link";
    case SignalKind::Tag: return "tag";
    case SignalKind::Vocab: return "vocab";
  }
  // Serves a value that none of the cases names.
  return "text";
}

}  // namespace

// An empty answer from the loader is cached too, so a note that could not be loaded is not asked
// for again. The pointer leads into the cache and must not outlive this object.
const std::string* Notes::content(std::string_view path) {
  auto it = cache_.find(path);
  if (it == cache_.end()) it = cache_.emplace(std::string(path), loader_(path)).first;
  return it->second ? &*it->second : nullptr;
}

// The range is in bytes and half open. Nothing is returned when the note has no body, the range is
// reversed or runs past the end, or either end falls inside a UTF-8 character, so a caller has to
// be ready to pass over a hit.
std::optional<std::string> Notes::text(std::string_view path, std::size_t start, std::size_t end) {
  const std::string* body = content(path);
  if (!body || start > end || end > body->size()) return std::nullopt;
  if (!text::is_char_boundary(*body, start) || !text::is_char_boundary(*body, end)) return std::nullopt;
  return body->substr(start, end - start);
}

// The order is part of the contract: question terms come first, one entry each, then the
// expansions. The related-notes search overwrites the leading weights by position and depends on
// it.
std::vector<index::WeightedTerm> weighted_terms(const std::vector<std::string>& question,
                                                const std::vector<vocab::Expansion>& expansions) {
  std::vector<index::WeightedTerm> out;
  out.reserve(question.size() + expansions.size());
  for (const auto& q : question) out.emplace_back(q, 1.0f);
  for (const auto& e : expansions) out.emplace_back(e.term, e.weight);
  return out;
}

// Expects the list best first, since the first n distinct paths are taken as they come.
std::vector<std::string> top_notes(const std::vector<Scored>& scored, std::size_t n) {
  std::vector<std::string> out;
  for (const auto& s : scored) {
    if (out.size() >= n) break;
    if (std::find(out.begin(), out.end(), s.path) == out.end()) out.push_back(s.path);
  }
  return out;
}

std::vector<Scored> score_hits(std::vector<index::Hit> hits, const std::vector<vocab::Expansion>& expansions,
                               boost::Boost& boost, const std::map<std::string, double, std::less<>>& recency) {
  std::set<std::string, std::less<>> added;
  for (const auto& e : expansions) added.insert(e.term);
  std::vector<Scored> out;
  out.reserve(hits.size());
  for (auto& h : hits) {
    // The path is still needed here and for the recency lookup; it is moved out of the hit only
    // further down.
    const auto& [b, reasons] = boost.for_note(h.path);
    double r = 0;
    if (auto it = recency.find(h.path); it != recency.end()) r = it->second;
    std::vector<std::string> matched, extra;
    // A term counts as added if it is among the expansions, otherwise as one of the asker's own
    // words.
    for (const auto& t : h.terms) (added.contains(t) ? extra : matched).push_back(t);
    Scored s;
    if (!matched.empty()) s.signals.push_back({SignalKind::Text, "matched words: " + joined(matched)});
    if (!extra.empty()) s.signals.push_back({SignalKind::Vocab, "added words: " + joined(extra)});
    for (const auto& reason : reasons) s.signals.push_back(reason);
    if (r >= kMinExplainedRecency) s.signals.push_back({SignalKind::Text, "recently modified"});
    // Boost and recency are added together before they multiply the search score: 4.0 with a boost
    // of 0.25 and a recency of 0.1 gives 4.0 * 1.35 = 5.4. A hit with neither keeps its search
    // score.
    s.score = static_cast<double>(h.score) * ((1.0 + b) + r);
    s.path = std::move(h.path);
    s.heading = std::move(h.heading);
    s.terms = std::move(h.terms);
    s.start = h.start;
    s.end = h.end;
    s.bm25 = h.score;
    out.push_back(std::move(s));
  }
  // Comparing integer keys keeps this a valid ordering even if a score is NaN, which plain float
  // comparison would not. Equal scores fall back to path and then start, so the result does not
  // hang on the order the index returned.
  std::stable_sort(out.begin(), out.end(), [](const Scored& a, const Scored& b) {
    const auto ka = order::total_key(a.score);
    const auto kb = order::total_key(b.score);
    if (ka != kb) return ka > kb;
    if (a.path != b.path) return a.path < b.path;
    return a.start < b.start;
  });
  return out;
}

std::optional<RankedPassage> ranked_passage(const std::vector<Scored>& scored, std::size_t at, std::string text) {
  if (at >= scored.size()) return std::nullopt;
  const auto& s = scored[at];
  return RankedPassage{s.path, s.heading, s.start, s.end, std::move(text), static_cast<float>(s.score), s.signals};
}

// A limit of 3 gives 36, raised to 60; 10 gives 120; 50 gives 600, cut to 400. The surplus lets
// boosts lift lower hits and leaves replacements for passages that cannot be read.
std::size_t pool_size(std::size_t limit) { return std::clamp(limit * kPoolPerPassage, kMinPool, kMaxPool); }

std::expected<Retrieval, error::Error> retrieve(const index::Index& index, const vocab::Vocab& vocab,
                                               const graph::Signals& signals, const Switches& switches,
                                               std::string_view question, std::size_t limit, Notes& notes) {
  // A limit of 0 becomes 1 and 200 becomes 50.
  limit = std::clamp<std::size_t>(limit, 1, kMaxLimit);
  Retrieval out;
  const auto terms = tokens::query_terms(question);
  // A question with no usable terms is an empty result, not an error.
  if (terms.empty()) return out;
  std::vector<vocab::Expansion> expansions;
  if (switches.learn_vocab) {
    // The subtraction is unsigned, so it relies on there being no more terms than
    // index::kMaxWeightedTerms.
    expansions = vocab.expand(terms, std::min(index::kMaxWeightedTerms - terms.size(), kMaxExpansions));
  }
  const auto weighted = weighted_terms(terms, expansions);
  auto hits = index.search_weighted(weighted, pool_size(limit));
  if (!hits) return std::unexpected(hits.error());

  std::vector<std::string> top;
  // These notes are read from the hits in the order the index gave them, because the boost has to
  // know them before any score can be adjusted.
  if (switches.follow_links || switches.use_tags) {
    for (const auto& h : *hits) {
      if (top.size() >= kTopNotes) break;
      if (std::find(top.begin(), top.end(), h.path) == top.end()) top.push_back(h.path);
    }
  }
  boost::Boost boost(signals, switches.follow_links, switches.use_tags, top, terms);
  std::map<std::string, double, std::less<>> recent;
  if (switches.prefer_recent) {
    std::vector<std::string> paths;
    paths.reserve(hits->size());
    for (const auto& h : *hits) paths.push_back(h.path);
    recent = boost::recency(signals, paths);
  }
  // The hits are given away here, so everything that reads their paths has to come before.
  auto scored = score_hits(std::move(*hits), expansions, boost, recent);

  // First at most two passages per note, then the rest in score order.
  std::vector<std::pair<std::size_t, std::string>> taken;
  std::vector<bool> used(scored.size(), false);
  // The keys are views of the paths in `scored`, which therefore must not change while this map is
  // in use.
  std::map<std::string_view, std::size_t> per_note;
  // With a limit of 4 and hits from notes A, A, A, B, this pass takes positions 0, 1 and 3, and
  // the next fills up with 2. A passage without readable text does not use up one of its note's
  // two places.
  for (std::size_t i = 0; i < scored.size() && taken.size() < limit; ++i) {
    auto& count = per_note[scored[i].path];
    if (count >= kFirstPassPerNote) continue;
    auto text = notes.text(scored[i].path, scored[i].start, scored[i].end);
    if (!text) continue;
    ++count;
    used[i] = true;
    taken.emplace_back(i, std::move(*text));
  }
  for (std::size_t i = 0; i < scored.size() && taken.size() < limit; ++i) {
    if (used[i]) continue;
    auto text = notes.text(scored[i].path, scored[i].start, scored[i].end);
    if (!text) continue;
    used[i] = true;
    taken.emplace_back(i, std::move(*text));
  }
  // The second pass appends positions that may rank above ones already taken, so 0, 1, 3, 2 is put
  // back to 0, 1, 2, 3.
  std::stable_sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [i, text] : taken) out.passages.push_back(*ranked_passage(scored, i, std::move(text)));
  // Also true when passages were left out because their text could not be read, not just when the
  // limit was reached.
  out.truncated = scored.size() > out.passages.size();
  return out;
}

json::Value signal_json(const Signal& s) {
  json::Value v = json::Value::object();
  v["detail"] = s.detail;
  v["kind"] = std::string(kind_word(s.kind));
  return v;
}

json::Value signals_json(const std::vector<Signal>& list) {
  json::Value v = json::Value::array();
  for (const auto& s : list) v.push_back(signal_json(s));
  return v;
}

// The start and end are byte offsets into the note, not character counts.
json::Value passage_json(const RankedPassage& p) {
  json::Value v = json::Value::object();
  v["end"] = p.end;
  v["heading"] = p.heading;
  v["path"] = p.path;
  v["score"] = static_cast<double>(p.score);
  v["signals"] = signals_json(p.signals);
  v["start"] = p.start;
  v["text"] = p.text;
  return v;
}

json::Value passages_json(const std::vector<RankedPassage>& list) {
  json::Value v = json::Value::array();
  for (const auto& p : list) v.push_back(passage_json(p));
  return v;
}

}  // namespace knowledge::rank
