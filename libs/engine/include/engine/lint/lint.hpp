// The session's linter state: what the vault taught it (each note's style
// vote and words, the number of notes using each word) and the issues the
// user dismissed per note, with the two caches derived from them.
//
// Promises: a word's count is the number of recorded notes whose words hold
// it, and a word no note holds counts 0 (it is known to nobody); `total`,
// when present, is the sum of `votes`; `known`, when built, is the words
// of two notes or more; recording or forgetting a note clears both caches.
// Words are interned once as integer ids. Nothing here fails or touches a
// file; the session owns this state and uses it from one thread.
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

namespace engine::lint {

// What a check of a note gives: the text it read and the issues found.
struct CheckedNote {
  std::string text;
  std::vector<::lint::model::Issue> issues;  // by position, at most 2000
  bool capped = false;  // the rules reached 2000 issues before dismissed ones were dropped
};

struct Lint {
  std::optional<::lint::style::Vote> total;
  std::unordered_map<std::string, ::lint::style::Vote> votes;
  // The words of each note as ids into `words`.
  std::unordered_map<std::string, std::vector<std::uint32_t>> note_words;
  std::vector<std::string> words;
  std::vector<std::uint32_t> word_counts;  // by id
  std::unordered_map<std::string, std::uint32_t> word_ids;
  std::shared_ptr<const ::lint::model::KnownWords> known_words;
  ::lint::state::Dismissed dismissed;
  // Set when upkeep changed `dismissed` since the state file was written.
  bool dismissed_changed = false;

  // Replaces what a `.md` note taught (any letter case; nothing for other
  // paths).
  void record(std::string_view path, ::lint::learn::NoteLearning learned);
  // Takes the note's words out of the counts; leaves the caches.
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

  ::lint::style::Vote vault_total();
  std::shared_ptr<const ::lint::model::KnownWords> known();
};

}  // namespace engine::lint
