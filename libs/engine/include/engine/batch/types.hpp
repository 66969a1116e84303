// One note's batch proposal and its changes. A proposal holds only its
// changes (ranges with their before and after texts), never the note's text;
// its changes are sorted by range, never overlap and are numbered 0, 1, ...
// in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::batch::types {

enum class CheckKind { Json, Lint, Label, Replace };
enum class Decision { Pending, Accept, Skip };
enum class ProposalStatus { Proposed, NeedsReview, NotEdited, Clean };

struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

struct Change {
  std::uint64_t id = 0;
  CheckKind kind = CheckKind::Json;
  Range range;
  std::string before;
  std::string after;
  std::optional<std::string> rule;  // lint changes only
  bool safe = false;
  Decision decision = Decision::Pending;
  bool operator==(const Change&) const = default;
};

struct Proposal {
  std::string path;
  std::vector<Change> changes;
  std::optional<std::string> reason;  // why the note was not checked
  std::uint64_t content_hash = 0;     // of the checked text; 0 when not checked
  ProposalStatus status = ProposalStatus::Clean;
};

// "Json", "Lint", ...: the names a proposal's JSON form shows.
std::string_view check_name(CheckKind kind);
std::string_view decision_name(Decision decision);
std::string_view status_name(ProposalStatus status);
// "proposed", "needs_review", "not_edited", "clean": the words of lists and
// filters.
std::string_view status_word(ProposalStatus status);

}  // namespace engine::batch::types
