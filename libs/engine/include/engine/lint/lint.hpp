// The session's linter state: what the vault taught it (each note's style
// vote and words, the number of notes using each word) and the issues the
// user dismissed per note, with the two caches derived from them.
//
// Promises: a word's count is the number of recorded notes whose words hold
// it, and a word no note holds counts 0 (it is known to nobody); `total`,
// when present, is the sum of `votes`; `known`, when built, is the words
// of two notes or more; recording or forgetting a note clears both caches.
// Words are interned once as integer ids; a note's words arrive with their
// hashes, so recording one hashes only its path. Nothing here fails or
// touches a file; the session owns this state and uses it from one thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lint/learn.hpp"
#include "lint/model.hpp"
#include "lint/state.hpp"
#include "lint/style.hpp"
#include "lint/titles.hpp"
#include "lint/words.hpp"

namespace engine::lint {

// What a check of a note gives: the text it read and the issues found.
struct CheckedNote {
  std::string text;
  std::vector<::lint::model::Issue> issues;  // by position, at most 2000
  bool capped = false;  // the rules reached 2000 issues before dismissed ones were dropped
};

// Interns the words of notes analysed on several threads at once into one
// table, so that the merge only counts ids. Lives while a build runs;
// meanwhile nothing else touches the table, and the threads read it
// unchanged: the words new to it are found and added apart, without a lock
// on finding, and join it when the interner ends. The ids differ from run
// to run, nothing that can be observed does.
class ParallelInterner {
 public:
  explicit ParallelInterner(::lint::words::WordTable& words)
      : words_(words), added_(static_cast<std::uint32_t>(words.size())) {}
  ParallelInterner(const ParallelInterner&) = delete;
  ParallelInterner& operator=(const ParallelInterner&) = delete;
  ~ParallelInterner() { added_.append_to(words_); }

  // What the note teaches, its words as ids of the table, ascending. Each
  // thread reuses one table for the words of the notes it learns from.
  ::lint::learn::NoteLearning learn(std::string_view text);
  // Fills `learned.ids` (ascending) from `learned.words` and lets the words go.
  void intern(::lint::learn::NoteLearning& learned);

 private:
  // The ids of `note`'s words here into `ids`, ascending.
  void intern(const ::lint::words::WordTable& note, std::vector<std::uint32_t>& ids);

  ::lint::words::WordTable& words_;
  ::lint::words::SharedWords added_;
};

struct Lint {
  // What one note taught: its vote, and where its words are in
  // `word_lists`.
  struct Learned {
    std::size_t words_at = 0;
    std::uint32_t words_bytes = 0;
    // A note votes for at most one value of each trait: the value's
    // place in its table plus one (0 for none), two bits for the list
    // marker, two for the heading style, three for the date format.
    std::uint8_t style = 0;

    ::lint::style::Vote vote() const;
    void set_vote(const ::lint::style::Vote& v);
  };

  std::optional<::lint::style::Vote> total;
  std::unordered_map<std::string, Learned, ::lint::words::StringHash, std::equal_to<>> notes;
  ::lint::words::WordTable words;
  // By id; may be shorter than `words`, the missing counts are 0.
  std::vector<std::uint32_t> word_counts;
  // The word ids of every note in one buffer: each note's ascending, as
  // the gaps between them, seven bits a byte with the high bit on every
  // byte but a number's last. Forgotten notes leave their bytes behind
  // until they are half the buffer.
  std::vector<std::uint8_t> word_lists;
  std::size_t unused_list_bytes = 0;
  std::shared_ptr<const ::lint::model::KnownWords> known_words;
  // The titles prepared for checks and the note index's `note_changes`
  // they were gathered at: kept until the index's notes change.
  mutable std::shared_ptr<const ::lint::titles::Titles> titles;
  mutable std::uint64_t titles_at = 0;
  ::lint::state::Dismissed dismissed;
  // Set when upkeep changed `dismissed` since the state file was written.
  bool dismissed_changed = false;
  // Whether indexing learns from the notes it reads. Off only to measure
  // what the learning adds to an index build: nothing is learned then.
  bool learn_at_index = true;

  // Replaces what a `.md` note taught (any letter case; nothing for other
  // paths). Ids in `learned` must come from `words`, or from an interner
  // of it still running: then `words` is not read.
  void record(std::string_view path, ::lint::learn::NoteLearning&& learned);
  // Takes the note's words out of the counts (its vote stays); leaves the
  // caches.
  void forget_words(std::string_view path);
  // Forgets the note's vote, words and dismissed issues.
  void forget(std::string_view path);
  // Gives what `from` taught to `to` (a `.md` path), replacing what `to`
  // taught; the counts and the vault's vote stay. False, changing nothing,
  // when `from` taught nothing or `to` is no note.
  bool move_learning(std::string_view from, std::string_view to);
  // Moves the dismissed issues of `from` to `to`, replacing those of `to`.
  void move_dismissed(std::string_view from, std::string_view to);
  // The learning of a finished build, taken over whole (dismissals stay).
  void adopt_learning(Lint&& built);

  // The note's word ids, ascending.
  std::vector<std::uint32_t> words_of(const Learned& note) const;

  ::lint::style::Vote vault_total();
  std::shared_ptr<const ::lint::model::KnownWords> known();

 private:
  // Sets `note`'s words to `ids` (distinct, any order) and counts them.
  void keep_words(Learned& note, std::vector<std::uint32_t>& ids);
  template <class F>
  void each_word(const Learned& note, F&& f) const;
  void compact_word_lists();

  // Reused by `keep_words`: a bit per word of the vault, and the ids.
  std::vector<std::uint64_t> marks_;
  std::vector<std::uint32_t> ids_;
};

}  // namespace engine::lint
