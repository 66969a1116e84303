// Renames with link rewriting: the report, the planned rewrites and the
// per-link rewriting shared by note and folder renames. A plan is computed
// in memory before anything changes and is bounded: at most 100,000
// inbound links and 64 MiB of planned note text.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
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

// What a rename moves: old path to new path, in byte order of the old paths.
using MoveMap = std::map<std::string, std::string, std::less<>>;

// One link of a note to rewrite: its byte range in the note's text, the
// rename (old path, new path) it follows, and the linking note's path after
// the rename (links written relative to its folder are rewritten from there).
// A link of a moved note to a file that stays has `from` equal to `to`.
struct LinkEdit {
  LinkRange range;
  std::string_view from;
  std::string_view to;
  std::string_view source;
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
// The link replacements with those of link reference definitions merged in,
// in text order; an overlap fails.
std::expected<std::vector<Replacement>, EditFailure> merge_replacements(std::vector<Replacement> links,
                                                                        std::vector<Replacement> definitions);
// `text` with non-overlapping replacements (in text order) put in, in one
// pass.
std::string apply_replacements(std::string_view text, const std::vector<Replacement>& replacements);

// The replacement of one whole link. Every byte but the written target is
// kept (aliases, `\|` in tables, subpaths, titles, `<...>`); a reference link
// is kept whole, its definition carries the destination.
std::expected<std::string, error::Error> rewrite_link(std::string_view text, const markdown::Item& item,
                                                      std::string_view from, std::string_view to,
                                                      std::string_view source);
// A Markdown destination as written (percent-encoded, with any `#fragment`)
// pointed at `to` from the note `source`: a `/`-rooted one stays rooted, any
// other is made relative to the note's folder (a bare name stays bare when
// the target shares that folder).
std::string new_destination(std::string_view written, std::string_view to, std::string_view source);
// The target of a wiki link or embed: by name, by path, `/`-rooted, or
// relative to the linking note's folder when it has a `.` or `..` segment.
std::string new_target(std::string_view old_target, std::string_view from, std::string_view to);
std::string new_wiki_target(std::string_view old_target, std::string_view from, std::string_view to,
                            std::string_view source);
// Link targets whose meaning depends on the linking note's folder: a `.` or
// `..` segment, or for a Markdown link any `/` but a leading one.
bool is_folder_relative(std::string_view target, bool markdown);
bool is_dot_relative(std::string_view target);
// The folder of a vault path ("" at the root) and `path` relative to a
// folder, with `../` as needed.
std::string_view folder_of(std::string_view path);
std::string relative_path(std::string_view folder, std::string_view path);
std::string wrap(std::string_view opening, std::string_view target, const std::optional<std::string>& subpath,
                 const std::optional<std::string>& after_bar);

}  // namespace engine::vault::notes
