/*
 * Maps the batch enums to fixed texts backed by string literals, so the returned views stay valid
 * for the whole run. The switches have no default, which lets a compiler that warns about
 * unhandled enumerators point out a new one.
 */
#include "engine/batch/types.hpp"

namespace engine::batch::types {

std::string_view check_name(CheckKind kind) {
  switch (kind) {
    case CheckKind::Json: return "Json";
    case CheckKind::Lint: return "Lint";
    case CheckKind::Label: return "Label";
    case CheckKind::Replace: return "Replace";
  }
  // Reached only by a value outside the enumerators above, such as a cast integer.
  return "";
}

std::string_view decision_name(Decision decision) {
  switch (decision) {
    case Decision::Pending: return "Pending";
    case Decision::Accept: return "Accept";
    case Decision::Skip: return "Skip";
  }
  return "";
}

std::string_view status_name(ProposalStatus status) {
  switch (status) {
    case ProposalStatus::Proposed: return "Proposed";
    case ProposalStatus::NeedsReview: return "NeedsReview";
    case ProposalStatus::NotEdited: return "NotEdited";
    case ProposalStatus::Clean: return "Clean";
  }
  return "";
}

// A new status needs a case both here and in `status_name`.
std::string_view status_word(ProposalStatus status) {
  switch (status) {
    case ProposalStatus::Proposed: return "proposed";
    case ProposalStatus::NeedsReview: return "needs_review";
    case ProposalStatus::NotEdited: return "not_edited";
    case ProposalStatus::Clean: return "clean";
  }
  return "";
}

}  // namespace engine::batch::types
