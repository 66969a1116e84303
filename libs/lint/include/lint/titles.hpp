// The vault's note titles prepared once for any number of checks: the
// lower-cased names a link may use for a note (its title, its path with and
// without `.md`, its file name) and the normalised titles of the first 50000
// notes, grouped by length, for the close-title search behind the
// "Replace with" fix. The notes are added once, before the set is shared;
// each of the two is prepared when first asked for (a note without links
// needs neither), once, also when several threads ask at once; the set
// never changes otherwise, so one is shared by every check of a run, and
// each search costs only the candidates of a near length. Every text is
// held once: a title that is part of its path is that part, names are
// places in the lower-cased paths, a candidate's characters take a byte
// each where they can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lint/model.hpp"
#include "lint/suggest.hpp"

namespace lint::titles {

class Titles {
 public:
  Titles() = default;
  explicit Titles(std::span<const model::Title> titles);
  Titles(const Titles&) = delete;
  Titles& operator=(const Titles&) = delete;

  // Room for `notes` notes whose paths and titles take `bytes` in all.
  void reserve(std::size_t notes, std::size_t bytes);
  // Adds a note after those added before; only before the set is shared
  // or searched. A title that is part of its path is kept as that part.
  void add(std::string_view path, std::string_view title);

  bool empty() const { return notes_.empty(); }

  // Whether a link target names a note: by its title, its path or its
  // file name, in any letter case, with or without `.md`.
  bool resolves(std::string_view target) const;

  // The title closest to `name`, preferring (by 0.05) candidates in
  // `folder`, the earlier note on equal scores; absent when none reaches a
  // similarity of 0.7.
  std::optional<suggest::Match> closest(std::string_view name, std::string_view folder) const;

 private:
  // A note's path and title in `text_`: the path at `at`, the title
  // `title_at` bytes further.
  struct Note {
    std::size_t at = 0;
    std::uint32_t path_size = 0;
    std::uint32_t title_at = 0;
    std::uint32_t title_size = 0;
  };
  // The lower-cased names of the notes: each note's lower-cased path, then
  // its lower-cased title when that is not the path's file name without
  // `.md`. The set holds places of names in them, found by hash.
  struct Names {
    std::string lowered;
    std::vector<std::size_t> ends;          // note i's names end at ends[i]
    std::vector<std::uint32_t> path_sizes;  // of note i's lower-cased path
    // `words::HashSlots` of the names' places (note * 4 + which of its
    // names), at most two thirds full.
    std::vector<std::uint64_t> slots;

    std::string_view name(std::uint32_t place) const;
    bool contains(std::string_view name) const;
  };
  // A close-title candidate: a normalised title, a byte per character in
  // `narrow_` when every character is below 256, else in `wide_`.
  struct Candidate {
    std::uint32_t note : 31 = 0;  // place in `notes_`
    std::uint32_t wide : 1 = 0;
    std::uint32_t at = 0;  // where its normalised title starts
    std::uint64_t chars = 0;  // which characters occur, hashed to 64 bits
  };
  static_assert(sizeof(Candidate) == 16);

  std::string_view path(std::size_t note) const;
  std::string_view title(std::size_t note) const;
  const Names& names() const;
  // The candidates by normalised length, each length in note order; those
  // of length n are [length_starts_[n], length_starts_[n + 1]).
  const std::vector<Candidate>& candidates() const;

  std::string text_;
  std::vector<Note> notes_;
  mutable std::once_flag names_once_, candidates_once_;
  mutable Names names_;
  mutable std::vector<Candidate> candidates_;
  mutable std::vector<std::uint32_t> length_starts_;
  mutable std::string narrow_;
  mutable std::u32string wide_;
};

}  // namespace lint::titles
