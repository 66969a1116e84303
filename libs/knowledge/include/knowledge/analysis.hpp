// One note's text cut and counted once, for both the passage index and the
// learned vocabulary: its passages, the terms of each passage with their
// frequencies, and the term lists the vocabulary learns. Terms are held as
// texts local to the note and, when a lexicon is given, also as that
// lexicon's ids (the lexicon is thread-safe), so notes can be analysed on
// any thread and taken into the index and vocabulary later, in any chosen
// order, without looking a term up again.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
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
  std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;  // (note-local term, frequency), first occurrence order
};

struct NoteTerms {
  std::vector<std::string> terms;  // the note's distinct terms; indices are note-local ids
  std::vector<Passage> passages;   // every cut passage, those without tokens included
  bool truncated = false;
  // The vocabulary's term lists: for each of the first 500 passages that
  // keeps a term, its first 32 distinct terms of at least 3 characters with
  // a letter, as note-local ids.
  std::vector<std::vector<std::uint32_t>> lists;
  // When analysed with a lexicon: it, the id there of each term, and the
  // note-local ids in ascending order of those ids.
  SharedLexicon lexicon;
  std::vector<TermId> ids;
  std::vector<std::uint32_t> by_id;
};

std::expected<NoteTerms, error::Error> analyse(std::string_view text);
// The same, with the terms interned in `lexicon`.
std::expected<NoteTerms, error::Error> analyse(std::string_view text, SharedLexicon lexicon);

// The ids in `lexicon` of the note's terms: those it was analysed with, or
// interned now into `scratch`.
std::span<const TermId> term_ids(const NoteTerms& note, Lexicon& lexicon, std::vector<TermId>& scratch);

// The passage's text, or empty when the range does not fit the text on
// character boundaries.
std::string_view passage_text(std::string_view text, std::size_t start, std::size_t end);

}  // namespace knowledge::analysis
