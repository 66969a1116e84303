// Renames with link rewriting: the report, the planned rewrites and the
// per-link rewriting shared by note and folder renames. A plan is computed
// in memory before anything changes and is bounded: at most 100,000
// inbound links and 64 MiB of planned note text.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "markdown/document.hpp"

namespace engine::vault::notes {

inline constexpr std::size_t kMaxPlanLinks = 100000;
inline constexpr std::size_t kMaxPlanBytes = 67108864;
inline constexpr std::string_view kTooManyLinks = "too many inbound links";
inline constexpr std::string_view kPlanTooLarge = "link rewrites exceed memory limit";

struct RenameReport {
  std::vector<std::string> rewritten;  // paths after the rename, byte order, each once
  bool operator==(const RenameReport&) const = default;
};

// (note path, new full text), in byte order of the paths.
using Plan = std::vector<std::pair<std::string, std::string>>;

struct LinkRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// A note rename whose checks have all passed and whose plan is made;
// `Session::commit_rename` carries it out.
struct PreparedRename {
  std::string from;
  std::string to;
  bool note = true;
  Plan plan;
  bool nothing_to_do = false;  // from and to are the same path
};

// One link of a note to rewrite: its byte range in the note's text and the
// rename (old path, new path) it follows.
struct LinkEdit {
  LinkRange range;
  std::string_view from;
  std::string_view to;
};

// The new text of one whole link.
struct Replacement {
  LinkRange range;
  std::string text;
};

struct EditFailure {
  bool no_link = false;  // no item of the note has exactly this range
  LinkRange range;
  error::Error error;  // the rewrite's failure when `no_link` is false
};

// The replacements of the outermost edited links, in text order. Every
// range must be exactly one item of `doc` (the parsed `text`); a link inside
// another edited link (an embed in a Markdown link's label) is rewritten
// within its outer link's replacement, so no edit is lost or misplaced.
std::expected<std::vector<Replacement>, EditFailure> link_replacements(std::string_view text,
                                                                       const markdown::Document& doc,
                                                                       const std::vector<LinkEdit>& edits);
// `text` with non-overlapping replacements (in text order) put in, in one
// pass.
std::string apply_replacements(std::string_view text, const std::vector<Replacement>& replacements);

// One linking note's new text: every range must be exactly one link item.
// Failures are the per-note texts of `rename_incomplete`.
std::expected<std::string, std::string> rewrite_note(std::string_view text, const std::vector<LinkRange>& ranges,
                                                     std::string_view from, std::string_view to);
std::expected<std::string, error::Error> rewrite_link(std::string_view text, const markdown::Item& item,
                                                      std::string_view from, std::string_view to);
std::string new_target(std::string_view old_target, std::string_view from, std::string_view to);
std::string wrap(std::string_view opening, std::string_view target, const std::optional<std::string>& subpath,
                 const std::optional<std::string>& after_bar);

}  // namespace engine::vault::notes
