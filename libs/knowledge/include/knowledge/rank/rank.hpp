// Ranking passages for a question: the weighted term list, the re-ranking
// of BM25 hits by the note graph and recency with the reasons for each
// score, and the retrieval that picks a short, varied list of passages and
// reads their texts back through a caller-given note loader.
//
// Everything here lives for one request and only reads the index, the
// vocabulary and the signals. `retrieve` fails only when the index search
// does; unreadable notes just lose their passages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "knowledge/graph.hpp"
#include "knowledge/index.hpp"
#include "knowledge/vocab.hpp"

namespace knowledge::rank {

namespace boost {
class Boost;
}

enum class SignalKind { Text, Link, Tag, Vocab };

struct Signal {
  SignalKind kind = SignalKind::Text;
  std::string detail;
  friend bool operator==(const Signal&, const Signal&) = default;
};

struct Scored {
  std::string path;
  std::string heading;
  std::vector<std::string> terms;
  std::size_t start = 0;
  std::size_t end = 0;
  float bm25 = 0;
  std::vector<Signal> signals;
  double score = 0;
};

struct RankedPassage {
  std::string path;
  std::string heading;
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;
  float score = 0;
  std::vector<Signal> signals;
};

struct Retrieval {
  std::vector<RankedPassage> passages;
  bool truncated = false;  // more candidates were scored than passages returned
};

// The ranking switches of the knowledge settings.
struct Switches {
  bool follow_links = true;
  bool use_tags = true;
  bool learn_vocab = true;
  bool prefer_recent = false;
};

// The note texts of one request: each note is loaded at most once.
class Notes {
 public:
  using Loader = std::function<std::optional<std::string>(std::string_view path)>;
  explicit Notes(Loader loader) : loader_(std::move(loader)) {}
  const std::string* content(std::string_view path);
  // The candidate's byte range of its note, or nothing when the note cannot
  // be read or the range no longer fits it on character boundaries.
  std::optional<std::string> text(std::string_view path, std::size_t start, std::size_t end);

 private:
  Loader loader_;
  std::map<std::string, std::optional<std::string>, std::less<>> cache_;
};

std::vector<index::WeightedTerm> weighted_terms(const std::vector<std::string>& question,
                                                const std::vector<vocab::Expansion>& expansions);
std::vector<std::string> top_notes(const std::vector<Scored>& scored, std::size_t n);
std::vector<Scored> score_hits(std::vector<index::Hit> hits, const std::vector<vocab::Expansion>& expansions,
                               boost::Boost& boost, const std::map<std::string, double, std::less<>>& recency);
std::optional<RankedPassage> ranked_passage(const std::vector<Scored>& scored, std::size_t at, std::string text);

// 12 passages per asked one, within 60 to 400.
std::size_t pool_size(std::size_t limit);

// The best passages for a question; `limit` is clamped to 1 to 50.
std::expected<Retrieval, error::Error> retrieve(const index::Index& index, const vocab::Vocab& vocab,
                                               const graph::Signals& signals, const Switches& switches,
                                               std::string_view question, std::size_t limit, Notes& notes);

json::Value signal_json(const Signal& s);
json::Value signals_json(const std::vector<Signal>& s);
json::Value passage_json(const RankedPassage& p);
json::Value passages_json(const std::vector<RankedPassage>& list);

}  // namespace knowledge::rank
