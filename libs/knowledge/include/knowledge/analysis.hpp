// One note's text cut and counted once, for both the passage index and the
// learned vocabulary: its passages, the terms of each passage with their
// frequencies, and the term lists the vocabulary learns. Terms are interned
// in a lexicon (thread-safe) where the note is analysed, so notes can be
// analysed on any thread and taken into the index and vocabulary later, in
// any chosen order, without looking a term up again.
//
// A thread that analyses keeps, between notes, what each word as written
// gave (for the lexicon it last used), so a word seen before costs one
// lookup; `release_scratch` frees that.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "knowledge/chunk.hpp"
#include "knowledge/error.hpp"
#include "knowledge/lexicon.hpp"

namespace knowledge::analysis {

inline constexpr std::size_t kLearnedPassages = 500;
inline constexpr std::size_t kTermsPerList = 32;
inline constexpr std::size_t kShortestLearnedTerm = 3;

struct Passage {
  chunk::Chunk chunk;
  std::uint32_t length = 0;  // tokens, repeats included
  std::uint32_t first = 0;   // its terms are the note's counts[first, first + count)
  std::uint32_t count = 0;
};

struct NoteTerms {
  SharedLexicon lexicon;             // where the terms are interned
  std::vector<TermId> ids;           // the note's distinct terms in first occurrence order: note-local ids
  std::vector<std::uint32_t> held;   // per local term: the passages holding it
  // The distinct terms in ascending id order, each with the number of
  // passages holding it: (id step, count) pairs of varints.
  std::vector<std::uint8_t> id_terms;
  std::vector<Passage> passages;     // every cut passage, those without tokens included
  // (local term, frequency) of each passage's terms, in first occurrence order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
  // The vocabulary's term lists, one after another: for each of the first
  // 500 passages that keeps a term, its first 32 distinct terms of at least
  // 3 characters with a letter, as local terms. List i ends at list_ends[i].
  std::vector<std::uint32_t> list_terms;
  std::vector<std::uint32_t> list_ends;
  bool truncated = false;

  std::span<const std::pair<std::uint32_t, std::uint32_t>> terms_of(const Passage& p) const {
    return std::span(counts).subspan(p.first, p.count);
  }
  std::size_t list_count() const { return list_ends.size(); }
  std::span<const std::uint32_t> list(std::size_t i) const {
    const std::uint32_t from = i == 0 ? 0 : list_ends[i - 1];
    return std::span(list_terms).subspan(from, list_ends[i] - from);
  }
};

// The note's analysis with its terms interned in a lexicon of its own.
std::expected<NoteTerms, error::Error> analyse(std::string_view text);
// The same, with the terms interned in `lexicon`.
std::expected<NoteTerms, error::Error> analyse(std::string_view text, SharedLexicon lexicon);

// The local terms taken in `order` (ascending ids) as (id step, passages
// holding it) pairs of varints; terms held by no passage are left out.
std::vector<std::uint8_t> encode_terms(std::span<const std::uint32_t> order, std::span<const TermId> ids,
                                       std::span<const std::uint32_t> held);

// Frees what analysing on this thread keeps between notes.
void release_scratch();

// The ids in `lexicon` of the note's local terms: those it was analysed
// with, or interned now into `scratch`.
std::span<const TermId> term_ids(const NoteTerms& note, Lexicon& lexicon, std::vector<TermId>& scratch);

// The passage's text, or empty when the range does not fit the text on
// character boundaries.
std::string_view passage_text(std::string_view text, std::size_t start, std::size_t end);

}  // namespace knowledge::analysis
