// The learned vocabulary: which terms occur together in the same passage.
// Each note contributes term lists (the distinct learnable terms of each of
// its passages); vault-wide counts of terms and of unordered pairs of terms
// are kept over all lists, and questions are expanded with terms that occur
// with their terms clearly more often than chance (normalised PMI).
//
// Promises:
// - the counts are always exactly those of applying every stored note's
//   lists to an empty vocabulary; a failed `update` or `replace` changes
//   nothing;
// - at most 100,000 notes, 50,000 distinct terms (terms beyond the budget are
//   left out silently) and 400,000 distinct pairs (a note that would go
//   beyond is refused whole);
// - `expand` never changes anything and its result is fully ordered.
// Single-threaded (but for `shrink_to_fit`, which spreads its own work over
// threads); terms are interned in the lexicon given at construction.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/analysis.hpp"
#include "knowledge/error.hpp"
#include "knowledge/lexicon.hpp"
#include "knowledge/detail/flat_counts.hpp"

namespace knowledge::vocab {

inline constexpr std::size_t kMaxNotes = 100000;
inline constexpr std::size_t kMaxTerms = 50000;
inline constexpr std::uint64_t kMaxPairs = 400000;
inline constexpr std::size_t kMaxExpansions = 8;
inline constexpr std::size_t kMaxCacheBytes = 33554432;
inline constexpr std::uint32_t kCacheVersion = 1;

struct Expansion {
  std::string term;
  std::string source;  // the question term whose co-occurrence gave the weight
  float weight = 0;    // 0.21 to 0.6
  friend bool operator==(const Expansion&, const Expansion&) = default;
};

using TermLists = std::vector<std::vector<std::string>>;

class Vocab {
 public:
  Vocab() : Vocab(std::make_shared<Lexicon>()) {}
  explicit Vocab(SharedLexicon lexicon) : lexicon_(std::move(lexicon)) {}

  // Learns one note from its full text.
  std::expected<void, error::Error> update(std::string_view path, std::string_view text);
  // The same from the note's analysis (`analysis::analyse` of its text).
  std::expected<void, error::Error> learn(std::string_view path, const analysis::NoteTerms& note);
  // Sets one note's term lists, replacing what it had.
  std::expected<void, error::Error> replace(std::string_view path, const TermLists& lists);
  bool remove(std::string_view path);
  // Gives back the room kept for growth (after many updates at once), the
  // partner lists on up to `threads` threads.
  void shrink_to_fit(std::size_t threads = 1);
  // The term lists of `from` become those of `to`, replacing what `to` had;
  // the counts stay. False, changing nothing, when `from` is not stored.
  bool rename(std::string_view from, std::string_view to);

  std::vector<Expansion> expand(std::span<const std::string> question, std::size_t max) const;

  // The cache file's text: compact JSON, `version` then `notes` in path order.
  std::expected<std::string, error::Error> to_json() const;
  static std::expected<Vocab, error::Error> from_json(std::string_view text,
                                                      SharedLexicon lexicon = std::make_shared<Lexicon>());

  std::size_t term_count() const { return term_count_; }
  std::size_t note_count() const { return notes_.size(); }
  std::uint64_t pair_count() const { return pairs_.size(); }
  std::uint32_t passage_count() const { return passage_count_; }
  std::uint32_t df(std::string_view term) const;
  std::uint32_t pair(std::string_view a, std::string_view b) const;
  bool contains(std::string_view path) const { return notes_.find(path) != notes_.end(); }
  std::vector<std::string> paths() const;  // byte order
  // Whether `f` holds for every stored path, asked in byte order until it
  // first does not.
  template <class F>
  bool all_paths(F&& f) const {
    for (const auto& [path, lists] : notes_) {
      if (!f(std::string_view(path))) return false;
    }
    return true;
  }
  std::optional<TermLists> lists(std::string_view path) const;
  const SharedLexicon& lexicon() const { return lexicon_; }

 private:
  // A note's term lists one after another; list i ends at ends[i].
  struct IdLists {
    std::vector<TermId> terms;
    std::vector<std::uint32_t> ends;
    std::size_t size() const { return ends.size(); }
    std::span<const TermId> operator[](std::size_t i) const {
      const std::uint32_t from = i == 0 ? 0 : ends[i - 1];
      return std::span(terms).subspan(from, ends[i] - from);
    }
  };
  std::expected<void, error::Error> replace_ids(std::string_view path, IdLists lists);
  // Applies every list but those marked in `kept` (by place).
  void apply(const IdLists& lists, bool add, const std::vector<std::uint8_t>* kept = nullptr);
  // Adds one list holding both terms of the pair `key`.
  void count_pair(std::uint64_t key);
  // Takes one list holding both `a` and `b` away.
  void drop_pair(TermId a, TermId b);
  // The pairs of `list`'s terms in the order they are counted (in
  // `pair_keys_`), the first few pairs' slots asked for.
  const std::vector<std::uint64_t>& pairs_of(std::span<const TermId> list);
  // At most the number of pairs of `list` (admitted terms) not yet counted,
  // from its terms' partner counts alone, and marks its terms with their
  // places; none when a term is in it twice.
  std::optional<std::uint64_t> fewest_new_pairs(std::span<const TermId> list);
  // After `fewest_new_pairs` of the same list: adds to `fresh_` some pairs
  // of `list` not yet counted; true once `fresh_` holds more than `room`.
  bool gather_new_pairs(std::span<const TermId> list, std::uint64_t room);
  void ensure(TermId id);
  std::uint32_t count(TermId id) const { return id < counts_.size() ? counts_[id] : 0; }

  SharedLexicon lexicon_;
  std::vector<std::uint32_t> counts_;          // by term id: term lists holding the term
  std::vector<std::vector<TermId>> partners_;  // by term id: terms paired with it
  detail::FlatCounts pairs_;                   // (smaller id, larger id) -> lists holding both
  std::map<std::string, IdLists, std::less<>> notes_;
  std::size_t term_count_ = 0;
  std::uint32_t passage_count_ = 0;
  mutable std::vector<std::uint32_t> stamp_;  // scratch for one `replace`
  std::vector<std::uint32_t> mark_;           // scratch for one list: its terms
  std::uint32_t marking_ = 0;
  detail::FlatCounts fresh_;          // scratch for one `replace`: its new pairs
  std::vector<std::uint64_t> fresh_keys_;  // the same, in the order found
  std::vector<std::uint32_t> place_;  // scratch for one list: a marked term's place in it
  std::vector<std::uint8_t> paired_;  // the same: by place, paired with the term looked at
  std::vector<std::uint8_t> kept_;  // scratch for one `replace`: lists unchanged by place
  std::uint32_t call_ = 0;
  std::vector<std::uint64_t> pair_keys_;  // scratch for one list: its pairs
};

}  // namespace knowledge::vocab
