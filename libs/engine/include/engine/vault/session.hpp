// `Session`: an open vault and everything derived from it. It is the only
// object command handlers work on; each handler holds it exclusively for one
// command, so a session is used by one thread at a time.
//
// Promises:
// - opening indexes the whole vault before it returns (notes newest first),
//   or, opened with `Indexing::OnFirstUse`, each part of the indexes the
//   first time a command that consults it runs: every such command then sees
//   exactly the indexes an eager open gives (see `ensure_indexed`);
// - the per-note reading and parsing runs on worker threads, the merge into
//   the indexes on the calling thread in queue order, so the indexes and
//   `problems` are the same whatever the number of workers (the two stages
//   are `indexing::analyse_note` and `merge_analysis`);
// - every successful write or creation updates the note index, the search
//   index and the knowledge index, in that order; a deletion removes the
//   path from them in the same order;
// - `log` holds at most 512 lines; `conflicts` never holds a path twice;
// - a rename plans every link rewrite before anything changes on disk;
// - releasing the session releases the vault lock and writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ai/assistant_chat.hpp"
#include "engine/ai/assistant_queue.hpp"
#include "engine/batch/state.hpp"
#include "engine/error.hpp"
#include "engine/knowledge/knowledge.hpp"
#include "engine/lint/lint.hpp"
#include "engine/plugin_host/plugins.hpp"
#include "engine/vault/bookmark.hpp"
#include "engine/vault/buffers.hpp"
#include "engine/prefs/config.hpp"
#include "engine/vault/indexing.hpp"
#include "engine/vault/notes.hpp"
#include "git/git.hpp"
#include "index/index.hpp"
#include "index/search/rank.hpp"
#include "index/search/search_index.hpp"
#include "syntax/fetch.hpp"
#include "vault/vault.hpp"

namespace engine::vault::find::switcher {
struct SwitchHit;
}

namespace lint::titles {
class Titles;
}

namespace engine::calendar::load {
struct NoteCache;
}

namespace engine::vault::session {

inline constexpr std::size_t kMaxLogLines = 512;
inline constexpr std::size_t kMaxWorkers = 16;

// True when the last three bytes are `.md` in any letter case. No trimming.
bool is_markdown(std::string_view path);

struct Extracted {
  std::string path;  // the new note's trimmed path
  std::string link;  // the link text left in the source, without a line feed
};

// When an opened session lists and indexes the vault.
enum class Indexing {
  AtOpen,      // before the open returns
  OnFirstUse,  // before the first command that consults the indexes
};

// The parts of the indexes, which a session opened `OnFirstUse` builds each
// on first use (an eager open builds them all in one pass).
namespace parts {
inline constexpr std::uint8_t kNotes = 1;      // note records, links and attachments
inline constexpr std::uint8_t kSearch = 2;     // the search index
inline constexpr std::uint8_t kLint = 4;       // the linter's learning
inline constexpr std::uint8_t kKnowledge = 8;  // knowledge retrieval's indexes
inline constexpr std::uint8_t kAll = 15;
}  // namespace parts

// The parts of the indexes the command consults, and so needs built first.
// Only the commands that read or write named files and the per-user settings
// consult none; a few that only read consult one part; every other id (new
// ones included) consults them all.
std::uint8_t parts_consulted(std::string_view command_id);
bool consults_indexes(std::string_view command_id);

class Session {
 public:
  // Opens read-write (taking the lock) and indexes the whole vault.
  // `workers` 0 means one per core, at most 16.
  static std::expected<Session, error::Error> open_with(const std::filesystem::path& folder,
                                                        prefs::config::SessionConfig config,
                                                        std::size_t workers = 0,
                                                        Indexing indexing = Indexing::AtOpen);
  // The same with the default configuration, no lock, refusing every change.
  static std::expected<Session, error::Error> open_read_only(const std::filesystem::path& folder,
                                                             std::size_t workers = 0,
                                                             Indexing indexing = Indexing::AtOpen);
  // Builds the session, reads the state files and queues the scan; indexes
  // nothing and cannot fail.
  static Session with_vault(::vault::Vault vault, prefs::config::SessionConfig config);

  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept = default;

  // Fields, in declared (and release) order.
  ::vault::Vault vault;
  vt::index::index::Index index;
  vt::index::search::SearchIndex search;
  knowledge::Knowledge knowledge;
  lint::Lint lint;
  std::map<std::string, buffers::Buffer, std::less<>> buffers;
  std::vector<std::string> problems;
  // Temporary files of interrupted writes found by the scan and left in
  // place: all of them on a read-only open, on a writable one only those of
  // a process that still runs (the others are removed).
  std::vector<std::string> leftovers;
  std::vector<std::string> conflicts;
  prefs::config::SessionConfig config;
  std::optional<std::filesystem::path> settings_dir;
  std::deque<std::string> log;
  indexing::ScanState scan;
  std::unique_ptr<syntax::fetch::Transport> grammar_transport;
  // The git runner on the vault's canonical root.
  ::git::Git git;
  // The assistant's pending writes and the session write grant, then the
  // batch review; all begin empty and are never stored.
  ai::assistant_queue::Queue pending;
  bool session_write = false;
  batch::state::BatchState batch;
  // What the calendar's loads read of each note, so that a later load reads
  // only the notes that changed (engine/calendar; empty until then).
  std::shared_ptr<engine::calendar::load::NoteCache> calendar_notes;
  // The plugin registry (nothing fills it) and the sections of the per-user
  // settings the session takes over.
  plugin_host::plugins::PluginRegistry plugins;
  prefs::app_settings::PluginSettings plugin_settings;
  prefs::app_settings::AssistantSettings assistant_settings;
  std::expected<void, error::Error> apply_app_settings(const prefs::app_settings::AppSettings& settings);

  bool read_only() const { return vault.read_only(); }
  std::size_t workers() const { return workers_; }
  void set_workers(std::size_t workers);

  // Configuration and recorders.
  std::expected<void, error::Error> set_config(prefs::config::SessionConfig config);
  void record_conflict(std::string_view path);
  void log_line(std::string_view level, std::string_view message);
  void log_error(std::string message) { log_line("error", message); }

  // Indexes on first use. Until a session opened `OnFirstUse` is indexed,
  // nothing is listed, `scan` is empty and the note operations leave the
  // indexes alone (the build reads the files as they are by then). Code that
  // reads `index` or `search` outside a registered command calls
  // `ensure_indexed` first; the registry calls `ready_for` before every
  // handler. Both do nothing on a session that is already indexed.
  // `ensure_parts` builds only the parts asked for that are not built yet:
  // a session with some parts built serves only commands that read those;
  // any other command, and any change to the notes, first builds the rest,
  // so a change always meets every index built or none.
  void ensure_indexed();
  void ensure_parts(std::uint8_t wanted);
  void ready_for(std::string_view command_id);
  bool indexes_deferred() const { return pending_ != 0; }
  // Starts building the indexes of a session opened `OnFirstUse` on a
  // thread of their own (from read-only sessions of the same folder, which
  // share only note texts, never changed, with this one), so the session can
  // answer at once what needs no index. The search index is built first,
  // then the note index, then every other part. Until the builds are taken
  // over, `ready_for` lets only the commands that read named files or
  // settings and change nothing through; a command that reads only the
  // search index waits for it alone, one that reads the note index (or both)
  // for the note index too, and takes those over; everything else (and
  // `ensure_indexed`) waits for the rest and takes it over, the note and
  // search indexes brought in line with the notes it was built from. A no-op
  // unless deferred.
  void index_in_background();

  // Indexing and outside changes.
  void begin_scan();
  // Removes (writable) or records (`leftovers`) the temporary files of
  // interrupted writes: those found by the listing and those in the state
  // folder.
  void clear_leftovers(std::vector<std::string> found);
  indexing::Progress index_step(indexing::Budget budget);
  void index_queued(std::string_view path);
  std::expected<void, error::Error> index_note(std::string_view path);
  std::expected<void, error::Error> refresh_paths(const std::vector<std::string>& paths);
  std::expected<external::Outcome, error::Error> apply_event(const external::Event& event);
  std::expected<external::Outcome, error::Error> apply_change(std::string_view path);

  // Knowledge upkeep: the passage index and the learned vocabulary follow
  // every indexed, written, created, changed, deleted and renamed note. A
  // note the knowledge index or the vocabulary refuses (too large, a limit,
  // an excluded folder) is left out of both, silently.
  void knowledge_update(std::string_view path, std::string_view text);
  // The same with the note's knowledge analysis done ahead, on a worker.
  void knowledge_update(std::string_view path, std::string_view text, const indexing::KnowledgeTerms* analysed);
  void knowledge_remove(std::string_view path);
  void knowledge_rename(std::string_view from, std::string_view to);
  // Reads every note again into a fresh index and vocabulary, stamps
  // `built_at` and writes the vocabulary cache.
  void knowledge_rebuild();
  // Writes `.vellumtide/knowledge-vocab.json` (never on a read-only
  // session, never a text the session would not read back).
  void save_vocab_cache();
  // The end of the first indexing: a learned vocabulary is saved; one read
  // from the cache is kept when it holds exactly the indexed notes, else
  // everything is learned again.
  void finish_knowledge_build();
  // The linter's safe fixes committed to an open buffer as one undoable
  // step before a save (filled in by the linter; a no-op for now). Its
  // failures never stop the save.
  void lint_fixes_on_save(std::string_view path);

  // The one way a whole-note rewrite is read and committed (block edits,
  // JSON blocks, lint fixes, batch edits). `lint_text` is the open buffer's
  // text when `path` (compared byte for byte: normalise it first) is open,
  // else the file. `lint_commit` stores the new text into the open buffer
  // as one undoable edit of only the changed span (never splitting a
  // character), or writes the note when it is not open; false when nothing
  // changed. A commit over the buffer cap is `too_large` and changes nothing.
  std::expected<std::string, error::Error> lint_text(std::string_view path) const;
  std::expected<bool, error::Error> lint_commit(std::string_view path, std::string_view text);

  // The linter's session side (engine/lint). `path` is a note path as
  // `note_path` gives it. A check reads the note with `lint_text` and never
  // fails otherwise; `lint_check_with` shares the titles so that a caller
  // checking many notes prepares them once (`lint_titles`). The titles come
  // from the note index: outside a registered command call `ensure_indexed`
  // first.
  ::lint::model::RuleSet lint_rules() const;
  std::shared_ptr<const ::lint::titles::Titles> lint_titles() const;
  ::lint::style::Vote lint_total();
  std::expected<lint::CheckedNote, error::Error> lint_check(std::string_view path);
  std::expected<lint::CheckedNote, error::Error> lint_check_with(
      std::string_view path, std::shared_ptr<const ::lint::titles::Titles> titles);
  // Records one dismissed key (at most 5000 notes, 500 keys each: `config`)
  // and saves the state file.
  std::expected<void, error::Error> lint_dismiss(std::string_view path, std::string_view key);
  std::expected<void, error::Error> lint_save_state();
  // Creates the empty note a link names, beside the linting note when the
  // target names no folder; only through `create_note`'s checks.
  std::expected<std::string, error::Error> lint_create_target(std::string_view note, std::string_view target);
  // Upkeep of the learning: a note indexed, written or changed; deleted;
  // renamed (its dismissed issues move with it). `lint_settle_state` writes
  // the state file once when upkeep changed the dismissed issues of a
  // writable session; a failed write is logged.
  void lint_record(std::string_view path, std::string_view text);
  void lint_forget(std::string_view path);
  void lint_renamed(std::string_view from, std::string_view to);
  void lint_settle_state();

  // Note operations.
  std::expected<std::string, error::Error> note_path(std::string_view path) const;
  std::expected<std::string, error::Error> file_path(std::string_view path) const;
  std::expected<std::string, error::Error> read_text(std::string_view path) const;
  std::expected<std::string, error::Error> read_note(std::string_view path) const;
  std::expected<std::string, error::Error> current_text(std::string_view path) const;
  std::expected<bool, error::Error> write_note(std::string_view path, std::string_view text);
  std::expected<bool, error::Error> write_file(std::string_view path, std::string_view text);
  // Creates a file that is not a note, never replacing anything: `exists`
  // when something is at the path, decided when the file is published.
  std::expected<void, error::Error> create_file(std::string_view path, std::string_view bytes);
  std::expected<void, error::Error> create_note(std::string_view path, std::string_view text);
  std::expected<void, error::Error> delete_note(std::string_view path);
  std::expected<void, error::Error> replace_in_note(std::string_view path, std::size_t start, std::size_t end,
                                                    std::string_view replacement);
  std::expected<Extracted, error::Error> extract_to_note(std::string_view path, std::size_t start,
                                                         std::size_t end, std::string_view to);
  std::expected<void, error::Error> merge_into_note(std::string_view from, std::string_view into);

  // Renames. `rename_note` is `prepare_rename` then `commit_rename`; a
  // `from` that names a folder is renamed with `rename_folder`.
  std::expected<notes::RenameReport, error::Error> rename_note(std::string_view from, std::string_view to,
                                                               bool update_links);
  // Every check and the link plan; changes nothing.
  std::expected<notes::PreparedRename, error::Error> prepare_rename(std::string_view from, std::string_view to,
                                                                    bool update_links) const;
  std::expected<notes::RenameReport, error::Error> commit_rename(notes::PreparedRename prepared);
  std::expected<notes::Plan, error::Error> plan_link_rewrites(std::string_view from, std::string_view to) const;
  // The link plan of any rename: every link to a moved file, and every link
  // of a moved note written relative to its folder, rewritten so that it
  // leads where it led. With `per_note_failures` the failures of linking
  // notes are gathered into one `rename_incomplete`; else the first is
  // returned as it is.
  std::expected<notes::Plan, error::Error> plan_moves(const notes::MoveMap& moves, bool per_note_failures) const;
  std::expected<void, error::Error> write_renamed_links(std::string_view path, std::string_view text);
  // Writes several notes as one step (every new text reaches the disk before
  // the first note is replaced) and re-indexes them; returns their paths.
  // Notes written before a failure stay written and indexed.
  std::expected<std::vector<std::string>, error::Error> write_notes(const notes::Plan& items);
  // Writes a rename's plan with `write_notes`, then settles the open buffers
  // of the notes as `write_renamed_links` does.
  std::expected<std::vector<std::string>, error::Error> write_rename_plan(const notes::Plan& items);
  void settle_renamed_buffer(std::string_view path, std::string_view text);
  // Whether the trimmed path names a folder on disk (links followed).
  bool is_folder(std::string_view path) const;

  // Implemented by the bookmarks and folders modules.
  std::expected<std::vector<bookmarks::Bookmark>, error::Error> bookmarks() const;
  std::expected<void, error::Error> validate_bookmark_target(std::string_view path,
                                                             const std::optional<std::string>& heading,
                                                             const std::optional<std::string>& title) const;
  std::expected<void, error::Error> save_bookmarks(const std::vector<bookmarks::Bookmark>& list);
  std::expected<notes::RenameReport, error::Error> rename_folder(std::string_view from, std::string_view to,
                                                                 bool update_links);

  // Chat transcripts under `.vellumtide/chat`. Errors are `chat`,
  // `not_found` or the converted vault error of a failed write.
  std::vector<std::string> chat_files() const;
  std::vector<std::uint64_t> chat_part_ids(std::string_view id) const;
  std::optional<std::string> chat_bytes(std::string_view id, std::uint64_t part) const;
  std::expected<void, error::Error> chat_append(std::string_view id, const ai::assistant_chat::ChatLine& line);
  std::expected<std::vector<ai::assistant_chat::ChatLine>, error::Error> chat_read(std::string_view id) const;
  std::expected<std::vector<ai::assistant_chat::ChatListEntry>, error::Error> chat_list() const;
  // The number of part files removed.
  std::expected<std::size_t, error::Error> chat_delete(std::string_view id);

  // Edit buffers.
  const buffers::Buffer* buffer(std::string_view path) const;
  std::expected<buffers::Buffer*, error::Error> buffer_mut(std::string_view path);
  std::expected<buffers::Buffer*, error::Error> open_buffer(std::string_view path);
  // Fails with `conflict` and writes nothing when the file no longer holds
  // the text the buffer last matched.
  std::expected<bool, error::Error> save_buffer(std::string_view path);

  // Search and the quick switcher. `search_matching` reads the built
  // indexes. `search_command` is the `search` command's: it builds what the
  // query reads first, except for the first search of a session that has
  // built nothing yet, which it answers from a scan of the notes
  // `ready_for("search")` listed that keeps only the query's own words (the
  // same hits, scores and snippets), leaving the indexes unbuilt: a later
  // command builds them whole.
  std::expected<std::vector<vt::index::search::rank::Hit>, error::Error> search_matching(std::string_view query,
                                                                                        std::size_t limit,
                                                                                        bool match_case) const;
  std::expected<std::vector<vt::index::search::rank::Hit>, error::Error> search_command(std::string_view query,
                                                                                       std::size_t limit,
                                                                                       bool match_case);
  std::expected<std::vector<find::switcher::SwitchHit>, error::Error> switcher(std::string_view query,
                                                                              std::size_t limit) const;
  std::vector<find::switcher::SwitchHit> recent_notes(std::size_t limit) const;

 private:
  Session(::vault::Vault vault, prefs::config::SessionConfig config);

  std::expected<std::vector<vt::index::search::rank::Hit>, error::Error> regex_search(std::string_view pattern,
                                                                                     std::size_t limit,
                                                                                     bool match_case) const;
  std::expected<void, error::Error> update_indexes(std::string_view path, std::string_view text);
  // Re-indexes the notes `write_notes` writes, in order, up to the first
  // for which `written(i)` says it was not written (it may wait for the
  // write).
  std::expected<void, error::Error> index_written(const std::vector<std::string>& paths, const notes::Plan& items,
                                                  const std::function<bool(std::size_t)>& written);
  // The indexes take the analysis of the note's new text (its failure is
  // returned, changing nothing).
  std::expected<void, error::Error> take_analysis(std::string_view path, std::string_view text,
                                                  indexing::NoteAnalysis&& analysis);
  std::expected<void, error::Error> remove_from_indexes(std::string_view path);
  void read_state_files();
  void read_vocab_cache();
  // What of the knowledge build's end needs neither the other indexes nor
  // the vault, done once its feed has finished and while the other indexes
  // end: the cache's notes checked, the room kept for growth given back.
  void settle_knowledge_build();
  void knowledge_learn(std::string_view path, std::string_view text, const indexing::KnowledgeTerms* analysed);
  void knowledge_forget(std::string_view path);
  void drain_parallel(indexing::Budget budget);
  void merge_analysis(const std::string& path, indexing::NoteAnalysis&& analysis);
  static std::expected<Session, error::Error> opened(std::expected<::vault::Vault, ::vault::Error> vault,
                                                     prefs::config::SessionConfig config, std::size_t workers,
                                                     Indexing indexing);

  // The indexes of a finished build, taken over whole; the search index of
  // the background's first build, and the note index built after it (with
  // the search index when not taken yet), each once it is built.
  void adopt_indexes(Session&& built, bool with_search, std::vector<std::string> stale);
  void adopt_search_part();
  void adopt_notes_part();

  // Builds the parts asked for that are unbuilt; `first` lists the vault as
  // an eager open does.
  void fill_parts(std::uint8_t wanted, bool first);
  // Brings the search index, built before the note index now held, in line
  // with it: the documents of the `stale` notes are built again from the
  // note index's texts, or removed where it holds no such note.
  void align_search(const std::vector<std::string>& stale);

  // Lists the notes again for a later build of more parts, recording nothing.
  void requeue_notes();
  // Queues the notes of `entries` at the places `order` gives, taking their paths.
  void queue_notes(std::vector<::vault::VaultEntry>& entries, const std::vector<std::size_t>& order);
  // Lists the notes for a search of a session that has built nothing, as the
  // first build would (temporary files of finished writers removed), but
  // records nothing: the build lists again.
  void list_for_search();
  std::optional<std::vector<std::string>> listed_for_search_;
  bool searched_once_ = false;
  // The index the first search built for its own words, until the next
  // command: a process that ends after the search never releases it.
  std::shared_ptr<const vt::index::search::SearchIndex> once_index_;
  // Builds the rest of a partly built session; then whether nothing is built.
  bool unbuilt_for_change();

  std::size_t workers_ = 1;
  // Set while a parallel build loads the search index, which has taken the
  // documents before `merge_analysis` sees them.
  vt::index::search::Loader* loading_ = nullptr;
  std::uint8_t pending_ = 0;            // the parts not built yet
  std::uint8_t building_ = parts::kAll;  // the parts the running build fills
  // What the running build analyses per note: its parts, without the
  // linter's learning when `lint.learn_at_index` is off.
  std::uint8_t analysed_parts() const {
    return lint.learn_at_index ? building_ : static_cast<std::uint8_t>(building_ & ~parts::kLint);
  }
  bool quiet_failures_ = false;         // a later build: the first recorded them
  // Note texts already held elsewhere: a build that reads a note byte for
  // byte as one of them keeps that text, not its copy.
  struct KnownTexts {
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> notes;  // in the order read
    std::vector<std::pair<std::size_t, std::uint32_t>> by_hash;  // a path's hash and place, sorted
    void sort();  // fills `by_hash`
    const std::shared_ptr<const std::string>* find(std::string_view path) const;
  };
  std::shared_ptr<const KnownTexts> known_texts_;
  // When set, the build notes there the text of every note it indexes.
  KnownTexts* noting_texts_ = nullptr;
  void reuse_known_text(std::string_view path, indexing::NoteAnalysis& analysis) const;
  // Brings the note index in line with the notes `read`: a note read
  // otherwise is indexed again from its text read, one not read taken out.
  void align_notes(const KnownTexts& read);
  // Set for a build of the other parts once the note index is handed over:
  // a vocabulary cache that does not hold the notes is not learned again
  // here but once the note index is back (`vocab_from_cache` stays set).
  bool notes_handed_over_ = false;
  struct Background;
  std::shared_ptr<Background> background_;  // a running build; once taken over, its rest being freed
};

}  // namespace engine::vault::session
