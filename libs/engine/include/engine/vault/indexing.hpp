// The scan queue of an open vault and its progress. A scan is filled once
// when the vault opens and drained by `Session::index_step`; `done` never
// wraps, `finished` is set once and never cleared.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "engine/spec.hpp"
#include "index/build.hpp"
#include "json/json.hpp"
#include "lint/learn.hpp"
#include "knowledge/analysis.hpp"

namespace engine::lint {
class ParallelInterner;
}

namespace engine::vault::session {
class Session;
}

namespace engine::vault::indexing {

struct Progress {
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  bool paused = false;
  bool finished = false;
  bool operator==(const Progress&) const = default;
};

struct ScanState {
  std::deque<std::string> queue;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  bool paused = false;
  bool finished = false;

  Progress progress() const { return {total, done, paused, finished}; }
};

// A time budget: whole seconds, then nanoseconds below one second.
struct Budget {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;

  static constexpr Budget unlimited() { return {UINT64_MAX, 999999999}; }
};

// Everything the session learns from one queued note when it indexes the
// vault, in two stages: `analyse_note` derives it from the note's file
// alone, on any thread (the workers run it ahead of the merge), and
// `Session::merge_analysis` takes it into the session on the owning thread,
// strictly in queue order. So the indexes are the same whatever the number of
// workers, and the eager open and the first-use build run the same steps.
//
// A subsystem that learns from every note while the vault is indexed adds
// its per-note result as a member here, computes it in `analyse_note` (pure:
// the path, the text and the parsed note are at hand there) and stores it in
// `merge_analysis`. A note that failed to read carries only `failure`. The
// merge must not read the search index: a build on several workers fills it
// after the last note is merged.
//
// A note's passages and terms for the knowledge index and vocabulary.
using KnowledgeTerms = std::expected<::knowledge::analysis::NoteTerms, ::knowledge::error::Error>;

struct NoteAnalysis {
  std::optional<vt::index::NoteBuild> build;  // the note record and its search document
  std::optional<::lint::learn::NoteLearning> lint;  // the note's style vote and words
  std::optional<KnowledgeTerms> knowledge;
  std::optional<error::Error> failure;
};

// Reads, checks and analyses one listed note under the vault root. Listed
// paths hold no symbolic links, so the file is read directly.
// `parts` (of `session::parts`) says which halves are built: a build of only
// some parts of the indexes derives only what they store. The knowledge
// terms are interned in `lexicon` (the session's, thread-safe); without one
// the note gets none. With `words` the linter's words are interned there,
// with `terms` (a search loader's) the search document's terms. `root_dir`,
// when not -1, is the root open as a folder: the note is then looked up
// from it, not from the file system's root.
NoteAnalysis analyse_note(const std::filesystem::path& root, const std::string& path, std::uint8_t parts,
                          const ::knowledge::SharedLexicon& lexicon, lint::ParallelInterner* words = nullptr,
                          vt::index::search::Vocabulary* terms = nullptr, int root_dir = -1);
// The same of a note's text, already read and checked (pure: may run on any
// thread).
NoteAnalysis analyse_text(std::string_view path, std::string_view text, std::uint8_t parts,
                          const ::knowledge::SharedLexicon& lexicon, lint::ParallelInterner* words = nullptr,
                          vt::index::search::Vocabulary* terms = nullptr);

// {"done","finished","paused","total"}.
json::Value progress_json(const session::Session& session);

// Handlers of `index.pause` and `index.resume`.
std::expected<json::Value, error::CommandError> pause(session::Session& session, const json::Value& params);
std::expected<json::Value, error::CommandError> resume(session::Session& session, const json::Value& params);

// The declarations of the area, in registration order.
std::vector<spec::CommandSpec<session::Session>> specs();

}  // namespace engine::vault::indexing

namespace engine::vault::external {

struct Event {
  enum class Kind { Changed, Removed };
  Kind kind = Kind::Changed;
  std::string path;
};

enum class Outcome { Updated, Removed, Conflict };

}  // namespace engine::vault::external
