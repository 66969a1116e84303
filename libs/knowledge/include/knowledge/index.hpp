// The passage index: every indexed note's passages with their heading paths,
// byte ranges and lengths in terms, and for every term the passages that
// hold it with its frequency there. Answers weighted term queries with BM25
// (k1 1.2, b 0.75) per passage. Stores no passage text.
//
// Promises:
// - `update`, `remove`, `rename` and `set_excluded` keep N (passages), the total
//   length and every term's passage count exactly as if the indexed notes
//   had been added to an empty index; a failed `update` changes nothing;
// - at most 500,000 passages; notes under `.obsidian`, `.vellumtide` and the
//   excluded folders are never indexed;
// - `search_weighted` touches only the postings of its terms and its hits
//   come in one fixed order (score, then path, then start).
// Single-threaded (but for `fill_postings` and `shrink_to_fit`, which spread
// their own work over threads); terms are interned in the lexicon given at construction.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "knowledge/analysis.hpp"
#include "knowledge/error.hpp"
#include "knowledge/lexicon.hpp"

namespace knowledge::index {

inline constexpr std::uint64_t kMaxPassages = 500000;
inline constexpr std::size_t kMaxWeightedTerms = 64;
inline constexpr std::size_t kMaxPathBytes = 4096;

struct Hit {
  std::string path;
  std::string heading;
  std::vector<std::string> terms;  // weighted terms found in the passage, in weighted-list order
  std::size_t start = 0;
  std::size_t end = 0;
  float score = 0;
};

struct Updated {
  std::size_t passages = 0;  // passages stored
  bool truncated = false;    // the note had more passages than were cut
};

// One indexed passage as the index holds it.
struct Meta {
  std::string heading;
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint32_t length = 0;
  friend bool operator==(const Meta&, const Meta&) = default;
};

using WeightedTerm = std::pair<std::string, float>;

class Index {
 public:
  Index() : Index(std::make_shared<Lexicon>()) {}
  explicit Index(SharedLexicon lexicon) : lexicon_(std::move(lexicon)) {}

  std::expected<Updated, error::Error> update(std::string_view path, std::string_view text);
  // The same with the note already analysed (`analysis::analyse` of its text).
  std::expected<Updated, error::Error> update(std::string_view path, const analysis::NoteTerms& note);
  // The same, but the postings of the note's terms, its term list and its
  // passages' headings wait for `fill_postings`; `note` must live until then.
  // Every other change fills them first; until then `df`, `passages` and
  // `search_weighted` may not be asked.
  std::expected<Updated, error::Error> update_later(std::string_view path, const analysis::NoteTerms& note);
  // Fills what the notes taken by `update_later` left waiting, in the order
  // they were taken, on up to `threads` threads (each a share of the terms
  // and of the notes). The index is then the one `update` would have made.
  // The room a long batch was sorted in is kept for the next one, until
  // `release_fill_room` or `shrink_to_fit`.
  void fill_postings(std::size_t threads);
  void release_fill_room();
  bool remove(std::string_view path);
  // The passages of `from` become those of `to` (replacing what `to` had),
  // as an update of `to` with the same text after removing `from` would
  // make them. False, changing nothing, when `from` is not indexed or `to`
  // cannot be (excluded, or not a valid path).
  bool rename(std::string_view from, std::string_view to);
  void set_excluded(std::vector<std::string> folders);
  bool is_excluded(std::string_view path) const;
  // Gives back the room kept for growth (after many updates at once), but
  // for the few spare bytes of a short list; the lists on up to `threads`
  // threads.
  void shrink_to_fit(std::size_t threads = 1);

  std::expected<std::vector<Hit>, error::Error> search_weighted(std::span<const WeightedTerm> terms,
                                                                std::size_t pool) const;

  std::size_t note_count() const { return by_path_.size(); }
  std::uint64_t passage_count() const { return passage_count_; }
  std::uint64_t total_length() const { return total_length_; }
  // Passages that hold the term (0 when the index does not know it).
  std::uint64_t df(std::string_view term) const;
  const std::vector<std::string>& excluded() const { return excluded_; }
  bool contains(std::string_view path) const { return by_path_.contains(path); }
  std::vector<std::string> paths() const;  // byte order
  // The indexed passages of a note, in text order (empty when not indexed).
  std::vector<Meta> passages(std::string_view path) const;
  const SharedLexicon& lexicon() const { return lexicon_; }

 private:
  static constexpr std::uint32_t kDead = UINT32_MAX;
  struct PassageRec {
    std::uint32_t note = kDead;  // note slot, or kDead once removed
    std::uint32_t length = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t heading = 0;  // into the note's headings
  };
  struct NoteRec {
    std::string path;
    std::uint32_t first = 0;  // its passages are passages_[first, first + count)
    std::uint32_t count = 0;
    std::vector<std::string> headings;
    // Its distinct terms in ascending id order with the number of its
    // passages holding each: (id step, count) pairs of varints.
    std::vector<std::uint8_t> terms;
  };
  // One term's passages in ascending slot order with the term's frequency
  // in each: (slot step from the previous entry, frequency) pairs of
  // varints. Entries of removed passages stay until the list is rewritten.
  struct Postings {
    std::vector<std::uint8_t> bytes;
    std::uint32_t last = 0;  // slot of the last entry, 0 when empty
    std::uint64_t df = 0;    // live entries
    std::uint64_t dead = 0;  // removed entries still in `bytes`
    void append(std::uint32_t passage, std::uint32_t tf);
    template <class F>
    void each(F&& f) const;
  };

  // A note taken by `update_later`: its analysis and its terms' ids here.
  struct Waiting {
    const analysis::NoteTerms* note = nullptr;
    std::uint32_t slot = 0;
    std::vector<TermId> ids;  // when the analysis is of another lexicon
  };
  std::expected<std::uint32_t, error::Error> take(std::string_view path, const analysis::NoteTerms& note,
                                                  std::span<const TermId> global);
  void fill_note(const Waiting& w, std::span<const TermId> global);
  void fill_terms(const Waiting& w, std::span<const TermId> global, std::size_t part, std::size_t parts);
  // A long batch's entries are sorted by blocks of terms into `entries_`,
  // and filled from there: the entries of notes [from, to) counted by block
  // into `counts`, then placed from `at` on.
  template <class Ids>
  void count_entries(const std::vector<Waiting>& waiting, Ids&& ids, std::size_t from, std::size_t to,
                     std::uint32_t* counts);
  template <class Ids>
  void place_entries(const std::vector<Waiting>& waiting, Ids&& ids, std::size_t from, std::size_t to,
                     std::uint32_t* at);
  void fill_sorted(std::size_t part, std::size_t parts);
  void settle() {
    if (!waiting_.empty()) fill_postings(1);
  }

  // Rewrites the list without removed passages, renumbering slots by
  // `remap` when given.
  void rewrite(Postings& p, const std::vector<std::uint32_t>* remap);
  void compact();

  SharedLexicon lexicon_;
  std::vector<std::string> excluded_;
  // The standard string hash, asked with a view of the path.
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const noexcept { return std::hash<std::string_view>{}(path); }
  };
  std::unordered_map<std::string, std::uint32_t, PathHash, std::equal_to<>> by_path_;  // path -> note slot
  std::vector<NoteRec> notes_;
  std::vector<std::uint32_t> free_notes_;
  std::vector<PassageRec> passages_;  // append-only between compactions
  std::uint64_t dead_passages_ = 0;
  std::vector<Postings> postings_;  // by term id
  std::uint64_t passage_count_ = 0;
  std::uint64_t total_length_ = 0;
  std::vector<TermId> ids_scratch_;  // for one `update`
  std::vector<Waiting> waiting_;
  // A batch at least this long is sorted before it is filled.
  static constexpr std::size_t kSortedFill = 4096;
  // Terms of one block: their lists fit in the processor's caches.
  static constexpr unsigned kBlockBits = 8;
  struct Entry {
    TermId id;
    std::uint32_t passage;
    std::uint32_t tf;
  };
  std::unique_ptr<Entry[]> entries_;         // by block, in the order taken (while a batch is filled)
  std::size_t entries_room_ = 0;
  std::vector<std::uint32_t> block_starts_;  // where each block's entries start, then their end
};

}  // namespace knowledge::index
