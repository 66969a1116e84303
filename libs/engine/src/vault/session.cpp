#include "engine/vault/session.hpp"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <chrono>
#include <sys/stat.h>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "atomic/write.hpp"

#include "convert.hpp"
#include "lint/state.hpp"
#include "text/utf8.hpp"
#include "vault/lock.hpp"

namespace engine::vault::session {

namespace {

constexpr std::uint64_t kMaxLintStateBytes = ::lint::state::kMaxFileBytes;
constexpr std::string_view kLintStatePath = ".vellumtide/lint-state.json";

std::size_t default_workers() {
  unsigned n = std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  return std::min<std::size_t>(n, kMaxWorkers);
}

}  // namespace

bool is_markdown(std::string_view path) {
  if (path.size() < 3) return false;
  auto tail = path.substr(path.size() - 3);
  return tail[0] == '.' && (tail[1] == 'm' || tail[1] == 'M') && (tail[2] == 'd' || tail[2] == 'D');
}

Session::Session(::vault::Vault v, prefs::config::SessionConfig c)
    : vault(std::move(v)), config(std::move(c)), grammar_transport(std::make_unique<syntax::fetch::Curl>()),
      git(vault.root()),
      workers_(default_workers()) {}

void Session::set_workers(std::size_t workers) {
  workers_ = workers == 0 ? default_workers() : std::min(workers, kMaxWorkers);
}

std::expected<Session, error::Error> Session::opened(std::expected<::vault::Vault, ::vault::Error> vault,
                                                     prefs::config::SessionConfig config, std::size_t workers,
                                                     Indexing indexing) {
  if (!vault) return std::unexpected(error::from_vault(std::move(vault.error())));
  if (indexing == Indexing::OnFirstUse) {
    // As `with_vault`, without queueing the scan: listing waits for the build.
    Session s(std::move(*vault), std::move(config));
    s.knowledge.set_excluded(s.config.knowledge.excluded);
    s.pending_ = parts::kAll;
    s.read_state_files();
    s.set_workers(workers);
    return s;
  }
  Session s = with_vault(std::move(*vault), std::move(config));
  s.set_workers(workers);
  while (!s.index_step(indexing::Budget::unlimited()).finished) {
  }
  return s;
}

std::expected<Session, error::Error> Session::open_with(const std::filesystem::path& folder,
                                                        prefs::config::SessionConfig config, std::size_t workers,
                                                        Indexing indexing) {
  if (auto valid = config.validate(); !valid) return std::unexpected(valid.error());
  return opened(::vault::Vault::open(folder), std::move(config), workers, indexing);
}

std::expected<Session, error::Error> Session::open_read_only(const std::filesystem::path& folder,
                                                             std::size_t workers, Indexing indexing) {
  auto config = prefs::config::SessionConfig::make_default();
  if (auto valid = config.validate(); !valid) return std::unexpected(valid.error());
  return opened(::vault::Vault::open_read_only(folder), std::move(config), workers, indexing);
}

// The search index comes first, then the note index, as the commands that
// read only them need, each handed over once built, then every other part,
// all in builds of one session, which read the vault again but hold no
// search index. The rest is built from the notes read once more: when it is
// taken over, the note index is brought in line with those notes, then the
// search index with the note index. Only one note index is ever built, so
// none is held twice; a vocabulary cache that does not hold the notes is
// learned again once the note index is back with the rest.
struct Session::Background {
  std::optional<vt::index::search::SearchIndex> search;  // unset when the folder could not be opened
  std::vector<std::string> problems;  // of the listing and the notes, recorded once
  indexing::ScanState search_scan;
  std::atomic<bool> search_done{false};
  bool search_taken = false;  // by the served session's thread
  std::optional<vt::index::index::Index> notes;  // unset once taken, or when the folder could not be opened
  indexing::ScanState notes_scan;
  std::atomic<bool> notes_done{false};
  bool notes_taken = false;
  std::optional<std::expected<Session, error::Error>> built;
  bool built_whole = false;  // with a search index of its own: the first build failed
  // Else the notes whose search document no longer reads as the build's
  // note index holds them (changed, created or deleted since).
  std::vector<std::string> stale;
  // The texts of the search documents and of the notes the rest was built
  // from, which the note index and then the search index are brought in
  // line with.
  std::shared_ptr<const KnownTexts> searched;
  std::shared_ptr<KnownTexts> reread;
  // The ranking counts of the search index handed over first, counted while
  // the session only reads it (every change waits for this thread). The
  // index is planned from under `handing` (it moves when taken over), and
  // the counts are taken on the session's thread once `counted` is set.
  std::mutex handing;
  const vt::index::search::SearchIndex* taken_search = nullptr;
  vt::index::search::SearchIndex::CountPlan plan;
  std::shared_ptr<const vt::index::search::SearchIndex::Counts> counts;
  std::atomic<bool> counted{false};
  std::jthread thread;

  // The notes whose known text the session's note index does not hold as
  // it is, and its notes no text is known for.
  static std::vector<std::string> stale_texts(const KnownTexts& known, const vt::index::index::Index& index) {
    std::vector<std::string> out;
    for (const auto& [path, text] : known.notes) {
      const auto* n = index.note(path);
      if (!n || n->path != path || n->text != text) out.push_back(path);
    }
    for (std::string_view path : index.notes()) {
      if (!known.find(path)) out.emplace_back(path);
    }
    return out;
  }

  // Once the served session has taken the build over, frees what remains
  // here (the built session, the texts compared) on `thread`, so that the
  // command which took the build over does not wait for it.
  void release_rest() {
    try {
      thread = std::jthread([this] {
        built.reset();
        search.reset();
        notes.reset();
        searched.reset();
        reread.reset();
      });
    } catch (const std::system_error&) {
      // No thread to spare: everything goes with this build.
    }
  }
};

namespace {
constexpr std::uint8_t kFirstParts = parts::kNotes | parts::kSearch;

// Gives the served session's search index the ranking counts the background
// worked out for it, once they are ready and the index is taken over.
template <class Background>
void take_search_counts(Background* bg, vt::index::search::SearchIndex& search) {
  if (!bg || !bg->counted.load(std::memory_order_acquire) || !bg->counts || !bg->search_taken) return;
  if (bg->taken_search == &search) search.take_counts(bg->plan, std::move(bg->counts));
  bg->counts.reset();
}
}  // namespace

void Session::index_in_background() {
  if (pending_ != parts::kAll || background_) return;
  auto bg = std::make_shared<Background>();
  bg->thread = std::jthread([raw = bg.get(), root = vault.root(), workers = workers_] {
    auto first = Session::open_read_only(root, workers, Indexing::OnFirstUse);
    const bool opened = first.has_value();
    // The texts of the search index's documents, which the later build
    // keeps for the notes it reads unchanged.
    auto texts = std::make_shared<KnownTexts>();
    if (first) {
      first->noting_texts_ = texts.get();
      first->ensure_parts(parts::kSearch);
      first->noting_texts_ = nullptr;
      raw->search.emplace(std::exchange(first->search, {}));
      raw->problems = first->problems;
      raw->search_scan = first->scan;
    }
    raw->search_done.store(true, std::memory_order_release);
    raw->search_done.notify_all();
    {
      std::lock_guard lock(raw->handing);
      const auto* index = raw->search_taken ? raw->taken_search : raw->search ? &*raw->search : nullptr;
      if (index) raw->plan = index->plan_counts();
    }
    if (raw->plan.slots) {
      raw->counts = vt::index::search::SearchIndex::count(raw->plan, workers);
      raw->counted.store(true, std::memory_order_release);
    }
    if (opened) {
      // The vault was listed for the search index: the notes are read again,
      // recording nothing again.
      texts->sort();
      first->known_texts_ = texts;
      first->ensure_parts(parts::kNotes);
      raw->notes.emplace(std::exchange(first->index, {}));
      raw->notes_scan = first->scan;
      raw->notes_done.store(true, std::memory_order_release);
      raw->notes_done.notify_all();
      auto reread = std::make_shared<KnownTexts>();
      first->noting_texts_ = reread.get();
      first->notes_handed_over_ = true;
      first->ensure_parts(static_cast<std::uint8_t>(parts::kAll & ~(parts::kSearch | parts::kNotes)));
      first->noting_texts_ = nullptr;
      first->known_texts_.reset();
      reread->sort();
      raw->searched = std::move(texts);
      raw->reread = std::move(reread);
      raw->built.emplace(std::move(first));
    } else {
      auto built = Session::open_read_only(root, workers, Indexing::AtOpen);
      // The served session answers many searches: their long lists are
      // ranked from counts noted now, before it takes this build over.
      if (built) built->search.prepare_ranking(workers);
      raw->built.emplace(std::move(built));
      raw->built_whole = true;
      raw->notes_done.store(true, std::memory_order_release);
      raw->notes_done.notify_all();
    }
  });
  background_ = std::move(bg);
}

void Session::adopt_search_part() {
  if (!background_ || background_->search_taken || (pending_ & parts::kSearch) == 0) return;
  Background& bg = *background_;
  bg.search_done.wait(false, std::memory_order_acquire);
  std::lock_guard lock(bg.handing);
  bg.search_taken = true;
  if (!bg.search) return;  // the full build is waited for instead
  search = std::move(*bg.search);
  bg.search.reset();
  bg.taken_search = &search;
  take_search_counts(&bg, search);
  for (auto& line : bg.problems) problems.push_back(std::move(line));
  bg.problems.clear();
  scan = std::move(bg.search_scan);
  pending_ &= static_cast<std::uint8_t>(~parts::kSearch);
}

void Session::adopt_notes_part() {
  adopt_search_part();
  if (!background_ || background_->notes_taken || (pending_ & parts::kNotes) == 0) return;
  Background& bg = *background_;
  bg.notes_done.wait(false, std::memory_order_acquire);
  bg.notes_taken = true;
  if (!bg.notes) return;  // the full build is waited for instead
  index = std::move(*bg.notes);
  bg.notes.reset();
  // Its problems came with the search index.
  scan = std::move(bg.notes_scan);
  pending_ &= static_cast<std::uint8_t>(~parts::kNotes);
}

void Session::adopt_indexes(Session&& built, bool with_search, std::vector<std::string> stale) {
  // The problems of the listing are recorded once.
  const bool listed = pending_ != parts::kAll;
  // The indexes taken over first stay with the build, which frees them.
  std::swap(index, built.index);
  if (with_search) std::swap(search, built.search);
  auto excluded = built.config.knowledge.excluded;
  knowledge = std::move(built.knowledge);
  lint.adopt_learning(std::move(built.lint));
  if (!listed) {
    for (auto& line : built.problems) problems.push_back(std::move(line));
  }
  scan = std::move(built.scan);
  pending_ = 0;
  if (!with_search) align_search(stale);
  // Built without its note index, the knowledge part left a cache that does
  // not hold the notes to be learned again here.
  if (knowledge.vocab_from_cache) knowledge_rebuild();
  // The build ran read-only: a cache it learned afresh is written here.
  if (knowledge.cache_due) save_vocab_cache();
  // The build ran with the default configuration.
  if (excluded != config.knowledge.excluded) {
    knowledge.set_excluded(config.knowledge.excluded);
    knowledge_rebuild();
  }
}

void Session::ensure_indexed() {
  if (pending_ == 0) return;
  if (background_) {
    Background& bg = *background_;
    bg.thread.join();
    // The last build holds no search index: the first one's is taken over,
    // with its ranking counts.
    if (!bg.built_whole && bg.built && *bg.built) {
      adopt_search_part();
      take_search_counts(&bg, search);
      if (bg.reread) {
        // The note index built ahead is taken over with the rest, and
        // brought in line with the notes the rest was built from.
        adopt_notes_part();
        Session& built = **bg.built;
        built.index = std::exchange(index, {});
        built.align_notes(*bg.reread);
        bg.stale = Background::stale_texts(*bg.searched, built.index);
      }
    }
  }
  if (auto bg = std::move(background_)) {
    bg->counts.reset();
    if (bg->built && *bg->built) {
      adopt_indexes(std::move(**bg->built), bg->built_whole, std::move(bg->stale));
      bg->release_rest();
      background_ = std::move(bg);
      return;
    }
    // The build could not open the folder: build here instead.
  }
  ensure_parts(parts::kAll);
}

void Session::ensure_parts(std::uint8_t wanted) {
  wanted &= pending_;
  if (wanted == 0) return;
  if (background_) {
    if (wanted == parts::kSearch) {
      adopt_search_part();
    } else if ((wanted & ~kFirstParts) == 0) {
      adopt_notes_part();
    }
    if ((wanted & pending_) != 0) ensure_indexed();  // the full build fills every part
    return;
  }
  fill_parts(wanted, pending_ == parts::kAll);
}

void Session::align_notes(const KnownTexts& read) {
  // A note read otherwise than the note index holds it is indexed again from
  // the text read, one not read is taken out.
  for (const auto& [path, text] : read.notes) {
    const auto* n = index.note(path);
    if (n && n->path == path && n->text && (n->text == text || *n->text == *text)) continue;
    auto a = indexing::analyse_text(path, *text, parts::kNotes, nullptr);
    if (!a.build) {
      (void)index.remove_note(path);
      continue;
    }
    if (a.build->note.info.text && *a.build->note.info.text == *text) a.build->note.info.text = text;
    index.insert(std::move(a.build->note));
  }
  std::vector<std::string> gone;
  for (std::string_view path : index.notes()) {
    if (!read.find(path)) gone.emplace_back(path);
  }
  for (const auto& path : gone) (void)index.remove_note(path);
}

void Session::align_search(const std::vector<std::string>& stale) {
  // A note changed or created since the search index was built is indexed
  // again from the note index's text, one deleted since is taken out.
  for (const std::string& path : stale) {
    const auto* n = index.note(path);
    indexing::NoteAnalysis a;
    if (n && n->path == path && n->text) a = indexing::analyse_text(path, *n->text, parts::kSearch, nullptr);
    if (a.build) {
      search.put(std::move(a.build->doc));
    } else {
      (void)search.remove(path);
    }
  }
  // A change drops the ranking counts, which the searches to come rank from.
  if (!stale.empty() && !search.ranking_prepared()) search.prepare_ranking(workers_);
}

void Session::fill_parts(std::uint8_t wanted, bool first) {
  // The parts count as built while they are filled: the upkeep of the
  // knowledge part, for one, does nothing while any part is unbuilt.
  pending_ &= static_cast<std::uint8_t>(~wanted);
  building_ = wanted;
  struct Reset {
    Session& s;
    ~Reset() {
      s.building_ = parts::kAll;
      s.quiet_failures_ = false;
    }
  } reset{*this};
  if (wanted & parts::kKnowledge) read_vocab_cache();
  // The first build lists the vault as an eager open does (problems,
  // leftovers, attachments); a later one only queues the notes again.
  if (first) {
    begin_scan();
  } else {
    requeue_notes();
  }
  while (!index_step(indexing::Budget::unlimited()).finished) {
  }
}

bool Session::unbuilt_for_change() {
  if (pending_ != 0 && pending_ != parts::kAll) ensure_indexed();
  return pending_ != 0;
}

namespace {

// Commands that read named files or the settings and change nothing: they
// may run while a background build reads the vault.
bool reads_only(std::string_view id) {
  static constexpr std::string_view kReadsOnly[] = {"math.render", "note.read", "plugins.list", "settings.get"};
  static_assert(std::is_sorted(std::begin(kReadsOnly), std::end(kReadsOnly)));
  return std::binary_search(std::begin(kReadsOnly), std::end(kReadsOnly), id);
}

}  // namespace

void Session::ready_for(std::string_view command_id) {
  listed_for_search_.reset();
  once_index_.reset();
  take_search_counts(background_.get(), search);
  if (pending_ == 0) return;
  if (background_) {
    if (reads_only(command_id)) return;
    // A command that reads only the first parts waits only for them.
    const std::uint8_t wanted = parts_consulted(command_id);
    ensure_parts(wanted != 0 && (wanted & ~kFirstParts) == 0 ? wanted : parts::kAll);
    return;
  }
  // A first search reads only its own words (`search_command`); a second
  // one builds the search index.
  if (command_id == "search" && pending_ == parts::kAll && !searched_once_) {
    searched_once_ = true;
    list_for_search();
    return;
  }
  std::uint8_t wanted = parts_consulted(command_id);
  // Only the commands that consult some parts run with only those built.
  if (wanted == 0 && pending_ != parts::kAll) wanted = parts::kAll;
  ensure_parts(wanted);
}

bool consults_indexes(std::string_view id) { return parts_consulted(id) != 0; }

std::uint8_t parts_consulted(std::string_view id) {
  // Sorted. The vault's counts, the link listings and the tag tree read the
  // note index alone.
  static constexpr std::string_view kNotesOnly[] = {"links.backlinks", "links.outgoing", "links.unresolved", "tags.list",
                                                    "vault.info"};
  static_assert(std::is_sorted(std::begin(kNotesOnly), std::end(kNotesOnly)));
  if (std::binary_search(std::begin(kNotesOnly), std::end(kNotesOnly), id)) return parts::kNotes;
  // `search` with a regular expression also reads the note texts, which its
  // handler asks for.
  if (id == "search") return parts::kSearch;
  // A batch lists the notes and reads the titles from the note index; with
  // lint on, `batch.start` also asks for the linter's learning. Writing the
  // accepted changes consults every part.
  if (id.starts_with("batch.") && id != "batch.apply") return parts::kNotes;
  // Sorted. Each reads or writes only the files it names (a write updates
  // indexes that exist and leaves unbuilt ones alone), or the settings; the
  // calendar views and reminders read the notes of a listing when the vault
  // is not indexed yet, and write only their state file.
  static constexpr std::string_view kIndexFree[] = {
      "assistant.chat_append", "assistant.chat_delete", "assistant.chat_list", "assistant.chat_read",
      "assistant.grant_write", "assistant.pending",     "assistant.reject",    "assistant.status",
      "buffer.edit",  "buffer.open",  "buffer.redo",     "buffer.save",  "buffer.undo",
      "calendar.agenda", "calendar.conflicts", "calendar.free", "calendar.next", "calendar.parse",
      "calendar.reminder_dismiss", "calendar.reminder_snooze", "calendar.reminders", "calendar.reminders_tick",
      "calendar.review", "calendar.year",
      "daily.open",   "editor.toggle_vim", "file.export_whiteboard_svg", "math.render",
      "note.create",  "note.read",    "note.write",      "plugins.disable", "plugins.enable",
      "plugins.list", "settings.get", "settings.reset",  "settings.set", "template.create_note",
      "template.insert",
  };
  static_assert(std::is_sorted(std::begin(kIndexFree), std::end(kIndexFree)));
  return std::binary_search(std::begin(kIndexFree), std::end(kIndexFree), id) ? 0 : parts::kAll;
}

Session Session::with_vault(::vault::Vault vault, prefs::config::SessionConfig config) {
  Session s(std::move(vault), std::move(config));
  s.knowledge.set_excluded(s.config.knowledge.excluded);
  s.read_state_files();
  s.begin_scan();
  return s;
}

void Session::read_state_files() {
  // The vocabulary cache is read when the indexes are built.
  if (pending_ == 0) read_vocab_cache();
  auto resolved = vault.resolve(kLintStatePath);
  if (!resolved) return;
  struct stat st {};
  if (::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxLintStateBytes) return;
  auto bytes = vault.read(kLintStatePath);
  if (!bytes) return;
  lint.dismissed = ::lint::state::read(*bytes);
}

std::expected<void, error::Error> Session::set_config(prefs::config::SessionConfig next) {
  if (auto valid = next.validate(); !valid) return std::unexpected(valid.error());
  const bool exclusions_differ = next.knowledge.excluded != config.knowledge.excluded;
  config = std::move(next);
  if (exclusions_differ) {
    knowledge.set_excluded(config.knowledge.excluded);
    // Unbuilt indexes are built with the new exclusions when first used.
    if ((pending_ & parts::kKnowledge) == 0) knowledge_rebuild();
  }
  return {};
}

void Session::record_conflict(std::string_view path) {
  if (std::find(conflicts.begin(), conflicts.end(), path) != conflicts.end()) return;
  conflicts.emplace_back(path);
}

void Session::log_line(std::string_view level, std::string_view message) {
  log.push_back(fmt::format("{}: {}", level, message));
  while (log.size() > kMaxLogLines) log.pop_front();
}

namespace {

// The temporary files directly in the state folder (the lock's and the
// state files'), which the listing does not enter.
std::vector<std::string> state_folder_leftovers(const std::filesystem::path& root) {
  std::vector<std::string> out;
  const std::filesystem::path state = root / ::vault::kStateFolder;
  DIR* dir = ::opendir(state.c_str());
  if (dir == nullptr) return out;
  while (const dirent* de = ::readdir(dir)) {
    if (quarn_atomic::temp_owner(de->d_name)) out.push_back(fmt::format("{}/{}", ::vault::kStateFolder, de->d_name));
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

void Session::clear_leftovers(std::vector<std::string> found) {
  auto in_state = state_folder_leftovers(vault.root());
  found.insert(found.end(), std::make_move_iterator(in_state.begin()), std::make_move_iterator(in_state.end()));
  for (auto& rel : found) {
    const std::string name = std::filesystem::path(rel).filename().native();
    const auto pid = quarn_atomic::temp_owner(name);
    // Only a writer that no longer runs has given up on its file.
    if (!read_only() && pid && !::vault::lock::process_alive(*pid) &&
        ::unlink((vault.root() / rel).c_str()) == 0) {
      continue;
    }
    leftovers.push_back(text::decode_lossy(rel));
  }
}

namespace {

// The places in `entries` of the notes, newest first: those that know when
// they changed by that time, latest first, then the others, ties in listing
// order. `other(entry)` is called, in listing order, for each file that is
// not a note.
template <class Other>
std::vector<std::size_t> notes_newest_first(const std::vector<::vault::VaultEntry>& entries, Other&& other) {
  // The dated notes as (~time, place), in listing order.
  std::vector<std::pair<std::uint64_t, std::size_t>> dated;
  std::vector<std::size_t> undated;
  dated.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ::vault::VaultEntry& entry = entries[i];
    if (entry.is_dir) continue;
    if (!is_markdown(entry.path)) {
      other(entry);
    } else if (entry.modified) {
      dated.emplace_back(~*entry.modified, i);
    } else {
      undated.push_back(i);
    }
  }
  // A stable radix sort on the bytes in which the times differ: the times
  // of a vault's notes mostly share their high bytes.
  std::uint64_t differ = 0;
  for (const auto& d : dated) differ |= d.first ^ dated.front().first;
  std::vector<std::pair<std::uint64_t, std::size_t>> spare(differ != 0 ? dated.size() : 0);
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if (((differ >> shift) & 0xFF) == 0) continue;
    std::array<std::size_t, 257> count{};
    for (const auto& d : dated) ++count[((d.first >> shift) & 0xFF) + 1];
    for (std::size_t b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (const auto& d : dated) spare[count[(d.first >> shift) & 0xFF]++] = d;
    dated.swap(spare);
  }
  std::vector<std::size_t> order;
  order.reserve(dated.size() + undated.size());
  for (const auto& d : dated) order.push_back(d.second);
  order.insert(order.end(), undated.begin(), undated.end());
  return order;
}

}  // namespace

void Session::begin_scan() {
  scan = indexing::ScanState{};
  auto listing = ::vault::Vault::list_entries(vault.root(), false);
  if (!listing) {
    problems.push_back(fmt::format("cannot list the vault: {}", listing.error().message()));
    return;
  }
  for (const auto& p : listing->problems) problems.push_back(p.message());
  clear_leftovers(listing->leftovers);
  const auto order = notes_newest_first(listing->entries, [&](const ::vault::VaultEntry& entry) {
    if (auto added = index.add_file(entry.path); !added) {
      problems.push_back(fmt::format("{}: {}", entry.path, added.error().message()));
    }
  });
  queue_notes(listing->entries, order);
}

void Session::requeue_notes() {
  scan = indexing::ScanState{};
  quiet_failures_ = true;
  auto listing = ::vault::Vault::list_entries(vault.root(), false);
  if (!listing) return;
  queue_notes(listing->entries, notes_newest_first(listing->entries, [](const ::vault::VaultEntry&) {}));
}

void Session::queue_notes(std::vector<::vault::VaultEntry>& entries, const std::vector<std::size_t>& order) {
  for (const std::size_t i : order) scan.queue.push_back(std::move(entries[i].path));
  scan.total = scan.queue.size();
}

void Session::list_for_search() {
  auto listing = ::vault::Vault::list_entries(vault.root(), false);
  if (!listing) return;  // the build records why
  // The files are removed as the first build would remove them; which
  // remain is recorded when the build lists them again.
  const std::size_t recorded = leftovers.size();
  clear_leftovers(std::move(listing->leftovers));
  leftovers.resize(recorded);
  const auto order = notes_newest_first(listing->entries, [](const ::vault::VaultEntry&) {});
  std::vector<std::string> notes;
  notes.reserve(order.size());
  for (const std::size_t i : order) {
    notes.push_back(std::move(listing->entries[i].path));
  }
  listed_for_search_ = std::move(notes);
}

}  // namespace engine::vault::session
