// The vault's note titles prepared once for any number of checks: the
// lower-cased names a link may use for a note (its title, its path with and
// without `.md`, its file name) and the normalised titles of the first 50000
// notes, grouped by length, for the close-title search behind the
// "Replace with" fix. Each of the two is prepared when first asked for (a
// note without links needs neither), once, also when several threads ask
// at once; the set never changes otherwise, so one is shared by every check
// of a run, and each search costs only the candidates of a near length.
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
#include "lint/words.hpp"

namespace lint::titles {

class Titles {
 public:
  Titles() = default;
  explicit Titles(std::vector<model::Title> titles);
  Titles(const Titles&) = delete;
  Titles& operator=(const Titles&) = delete;

  bool empty() const { return titles_.empty(); }
  std::span<const model::Title> list() const { return titles_; }

  // Whether a link target names a note: by its title, its path or its
  // file name, in any letter case, with or without `.md`.
  bool resolves(std::string_view target) const;

  // The title closest to `name`, preferring (by 0.05) candidates in
  // `folder`, the earlier note on equal scores; absent when none reaches a
  // similarity of 0.7.
  std::optional<suggest::Match> closest(std::string_view name, std::string_view folder) const;

 private:
  struct Candidate {
    std::uint32_t note = 0;  // index into `titles_`
    std::size_t at = 0;  // where its normalised title starts in `normed_`
    std::uint64_t chars = 0;  // which characters occur, hashed to 64 bits
  };

  const words::WordTable& names() const;
  const std::vector<std::vector<Candidate>>& by_length() const;

  std::vector<model::Title> titles_;
  mutable std::once_flag names_once_, by_length_once_;
  mutable words::WordTable names_;
  mutable std::vector<std::vector<Candidate>> by_length_;  // by normalised length, each in note order
  mutable std::u32string normed_;  // the candidates' normalised titles, one after another
};

}  // namespace lint::titles
