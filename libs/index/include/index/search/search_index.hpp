// The full-text index of one vault: one search document per note, the
// postings of every term (the documents holding it), and the exact total of
// the documents' weighted lengths.
//
// Terms are interned once per index and documents are numbered internally;
// postings are contiguous arrays of document numbers. Lookups by path and by
// term are hash probes; storing or dropping a document touches only its own
// terms. Notes only (paths ending in `.md`); attachments never enter. A
// failing operation leaves the index unchanged. Not thread-safe: updates need
// exclusive access, searches only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/error.hpp"
#include "index/search/doc.hpp"
#include "index/search/query.hpp"
#include "index/search/rank.hpp"
#include "index/search/terms.hpp"

namespace vt::index::search {

inline constexpr std::size_t MAX_INDEXED_BYTES = 2097152;
inline constexpr std::size_t COSTLY_CANDIDATE_CAP = 5000;

// The text a note is indexed from: its first 2 MiB, cut before a character
// that straddles the limit.
std::string_view indexed_prefix(std::string_view text);

// The process-wide empty candidate list of an alternative that cannot match.
const std::vector<std::uint32_t>& no_candidates();

class SearchIndex {
 public:
  SearchIndex();

  // (Re)indexes a note from its whole text.
  std::expected<void, error::Error> update(std::string_view path, std::string_view text);
  // Takes a note's document out; `NotIndexed` with the trimmed path when absent.
  std::expected<void, error::Error> remove(std::string_view path);
  // Moves a document and re-tokenizes its title; a document already at the
  // new path is withdrawn first.
  std::expected<void, error::Error> rename(std::string_view from, std::string_view to);

  // Stores a built document (its path already validated), replacing any
  // document of the same path. The merge step of a parallel build.
  void put(doc::Doc&& document);
  // Whether a `Loader` may fill the index: it has never held a document nor
  // a term.
  bool loadable() const { return slots_.empty() && dict_.size() == 0; }

  std::vector<rank::Hit> search(const query::SearchQuery& query, std::size_t limit) const;

  // Ranking counts: for every long postings list, each listed note's
  // weighted count of the term beside the list, and every note's length. A
  // search whose candidates are such a list ranks them from these without
  // reading the notes, to the same answer. They are kept until the index
  // next changes.
  struct Counts;
  // What counting reads: the notes and the long lists, where the index keeps
  // them while it is moved (not while it changes). Planned from the index
  // itself, counted from the plan alone on `threads` threads, and taken by
  // the index only while it is as planned.
  struct CountPlan {
    const std::optional<doc::Doc>* slots = nullptr;
    std::size_t slot_count = 0;
    std::uint64_t changes = 0;
    std::vector<std::pair<doc::TermId, const std::vector<std::uint32_t>*>> lists;
    std::size_t term_count = 0;
  };
  CountPlan plan_counts() const;
  static std::shared_ptr<const Counts> count(const CountPlan& plan, std::size_t threads);
  // Whether the counts were taken: false when the index is not as planned.
  bool take_counts(const CountPlan& plan, std::shared_ptr<const Counts> counts);
  // Plans, counts and takes at once.
  void prepare_ranking(std::size_t threads);
  bool ranking_prepared() const { return counts_ != nullptr; }

  // Whether the note at `path` satisfies one clause; false when not indexed.
  bool matches(std::string_view path, const query::Clause& clause, bool match_case) const;

  std::size_t size() const { return live_; }
  const doc::Doc* doc(std::string_view path) const;
  std::uint64_t total_length() const { return total_length_; }
  std::optional<doc::TermId> term_id(std::string_view term) const;
  std::string_view term_text(doc::TermId id) const { return dict_.text(id); }
  // Paths holding the term, in byte order (empty when the term is unknown).
  std::vector<std::string> postings(std::string_view term) const;
  std::size_t postings_len(std::string_view term) const;
  std::size_t term_count() const;  // terms with a non-empty postings list
  std::vector<doc::Occ> occurrences(std::string_view path, std::string_view term) const;
  std::vector<std::uint32_t> lines_of(std::string_view path, std::string_view term) const;
  std::vector<std::string> paths() const;  // in byte order

 private:
  friend class Loader;
  struct Compiled;
  struct StrHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return static_cast<std::size_t>(doc::hash_bytes(s)); }
  };

  // Buffers reused from one document to the next while re-keying.
  struct Scratch {
    std::vector<doc::Run> runs;
    std::vector<std::uint64_t> order, spare;
    std::string bytes;
  };

  std::optional<std::uint32_t> id_of(std::string_view path) const;
  void rekey(doc::Doc& d);
  // Gives a document's terms the ids in `s.order` ((id << 32) | local index,
  // in local order; ids distinct, none above `top`), sorts them by id and
  // lays the runs out in that order, in the document's own buffers.
  static void lay_out(doc::Doc& d, std::uint32_t top, Scratch& s);
  static void drop_local_terms(doc::Doc& d);
  void put_doc(doc::Doc&& d);
  void replace_doc(std::uint32_t id, const std::vector<doc::TermId>& gone, std::uint32_t gone_length, doc::Doc&& d);
  std::optional<doc::Doc> drop_doc(std::string_view path);
  // Search in its steps: each clause's words looked up once, the notes an
  // alternative is checked against (the rarest term's, else every note, cut
  // to the first by path when the clauses are costly), the checking, then
  // scoring and the top k in `search` itself.
  Compiled compile(const query::Clause& clause) const;
  const std::vector<std::uint32_t>& candidates(const std::vector<Compiled>& clauses, bool costly,
                                               std::vector<std::uint32_t>& all_docs,
                                               std::vector<std::uint32_t>& capped) const;
  template <class OnMatch>
  void for_each_match(const std::vector<Compiled>& clauses, const std::vector<std::uint32_t>& candidates,
                      bool match_case, const std::vector<char>& skip, OnMatch on_match) const;
  bool matches_compiled(const doc::Doc& d, const Compiled& c, bool match_case) const;
  // The candidate list's matches of an alternative of terms only, scored
  // from `counts_`, as `for_each_match` and the score would give them.
  // The term whose noted counts rank the candidates `cands` of an
  // alternative, when it is of terms only and they are such a list.
  std::optional<doc::TermId> counted_list(const std::vector<Compiled>& clauses, const std::vector<std::uint32_t>& cands,
                                          bool match_case) const;
  template <class Ranking, class OnMatch>
  void for_each_counted(const std::vector<Compiled>& clauses, doc::TermId listed, const Ranking& bm25,
                        const std::vector<char>& skip, OnMatch on_match) const;
  std::vector<rank::Snippet> snippets(const doc::Doc& d, const std::vector<std::string>& terms,
                                      const std::vector<std::optional<doc::TermId>>& ids) const;

  std::vector<std::optional<doc::Doc>> slots_;  // by document number
  std::vector<std::uint32_t> free_;
  std::unordered_map<std::string, std::uint32_t, StrHash, std::equal_to<>> by_path_;
  TermDict dict_{1024};
  std::vector<std::vector<std::uint32_t>> postings_;  // by term id, ascending document numbers
  std::uint64_t total_length_ = 0;
  std::size_t live_ = 0;
  Scratch rekey_scratch_;
  // The ranking counts taken; dropped by every change, which is counted.
  std::shared_ptr<const Counts> counts_;
  std::uint64_t changes_ = 0;
};

}  // namespace vt::index::search
