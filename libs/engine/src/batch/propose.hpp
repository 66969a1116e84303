// One note of a batch review: the checks over its text that give the
// proposed changes, the merge of the accepted ones into a new text, and the
// hash that tells whether the note changed since it was checked. Pure: works
// on texts in memory, touches no file and never fails.
//
// Bounds: at most `kMaxFindMatches` find matches per note and a find text of
// at most `kMaxFindBytes`; every range used is checked against the text
// (in order, inside it, on character boundaries) and skipped otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/batch/types.hpp"
#include "lint/model.hpp"

namespace engine::batch::propose {

inline constexpr std::size_t kMaxFindBytes = 500;
inline constexpr std::size_t kMaxFindMatches = 2000;

struct ProposeOptions {
  std::optional<std::string> replace_find;
  std::optional<std::string> replace_with;  // none: every match stays itself
  bool replace_case = true;
  bool replace_word = false;
  bool json = false;
  bool lint = false;
  bool labels = false;
};

struct Applied {
  std::string text;
  std::vector<std::uint64_t> applied;      // ascending
  std::vector<std::uint64_t> not_applied;  // accepted but not applied, ascending
};

// The proposal of the checks `options` turns on; `issues` are the note's
// lint issues (empty when lint is not asked for).
types::Proposal propose_note(std::string_view path, std::string_view text, const std::vector<::lint::model::Issue>& issues,
                             const ProposeOptions& options);

// The text with the accepted changes that still match it.
Applied apply_changes(std::string_view text, const std::vector<types::Change>& changes);

// SipHash-1-3 with a zero key over the text and one byte 0xFF.
std::uint64_t hash_text(std::string_view text);

// Whether `range` may be used on `text`: in order, inside it, both ends on
// character boundaries.
bool usable(std::string_view text, types::Range range);

}  // namespace engine::batch::propose
