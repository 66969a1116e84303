#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "commands/toolkit.hpp"
#include "atomic/fs.hpp"
#include "convert.hpp"
#include "engine/vault/indexing.hpp"
#include "engine/vault/session.hpp"
#include "index/build.hpp"
#include "index/search/load.hpp"
#include "knowledge/feed.hpp"
#include "lint/settle.hpp"
#include "text/utf8.hpp"
#include "vault/read.hpp"
#include "vault/spread.hpp"

namespace engine::vault::session {

namespace {

using Clock = std::chrono::steady_clock;
static_assert(kMaxWorkers <= vt::index::search::Loader::MAX_WORKERS);


bool spent(Clock::time_point started, indexing::Budget budget) {
  auto now = Clock::now();
  if (now < started) return false;  // a clock running backwards counts as no time
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started).count();
  const std::uint64_t secs = static_cast<std::uint64_t>(elapsed) / 1000000000u;
  const std::uint32_t nanos = static_cast<std::uint32_t>(static_cast<std::uint64_t>(elapsed) % 1000000000u);
  if (secs != budget.seconds) return secs > budget.seconds;
  return nanos >= budget.nanos;
}

indexing::NoteAnalysis analyse(std::string_view path, std::string_view text, std::string* owned, std::uint8_t parts,
                               const ::knowledge::SharedLexicon& lexicon, lint::ParallelInterner* words,
                               vt::index::search::Vocabulary* terms);

error::Error read_failure(std::string_view path, ::vault::Error e) {
  if (e.is_missing()) {
    return error::Error::not_found(fmt::format("`{}` does not exist", path));
  }
  return error::from_vault(std::move(e));
}

}  // namespace

}  // namespace engine::vault::session

namespace engine::vault::indexing {

NoteAnalysis analyse_note(const std::filesystem::path& root, const std::string& path, std::uint8_t parts,
                          const ::knowledge::SharedLexicon& lexicon, lint::ParallelInterner* words,
                          vt::index::search::Vocabulary* terms, int root_dir) {
  NoteAnalysis out;
  auto bytes = root_dir >= 0 ? ::vault::read_file_at(root_dir, path, root / path) : ::vault::read_file(root / path);
  if (!bytes) {
    out.failure = session::read_failure(path, std::move(bytes.error()));
    return out;
  }
  if (auto valid = text::validate_utf8(*bytes); !valid) {
    out.failure = error::Error::vault(fmt::format("{} is not valid UTF-8: {}", path, valid.error().message()));
    return out;
  }
  return session::analyse(path, {}, &*bytes, parts, lexicon, words, terms);
}

NoteAnalysis analyse_text(std::string_view path, std::string_view text, std::uint8_t parts,
                          const ::knowledge::SharedLexicon& lexicon, lint::ParallelInterner* words,
                          vt::index::search::Vocabulary* terms) {
  return session::analyse(path, text, nullptr, parts, lexicon, words, terms);
}

}  // namespace engine::vault::indexing

namespace engine::vault::session {
namespace {

// `owned`, when given, is the text, taken over by the note's build.
indexing::NoteAnalysis analyse(std::string_view path, std::string_view text, std::string* owned, std::uint8_t parts,
                               const ::knowledge::SharedLexicon& lexicon, lint::ParallelInterner* words,
                               vt::index::search::Vocabulary* terms) {
  indexing::NoteAnalysis out;
  const vt::index::BuildParts halves{.record = (parts & parts::kNotes) != 0, .doc = (parts & parts::kSearch) != 0};
  auto built = owned ? vt::index::build_note_owned(path, std::move(*owned), halves, terms)
                     : vt::index::build_note(path, text, halves, terms);
  if (!built) {
    out.failure = error::from_index(std::move(built.error()));
    return out;
  }
  out.build = std::move(*built);
  if (owned) text = *out.build->text;
  if (parts & parts::kLint) {
    out.lint = words ? words->learn(text) : ::lint::learn::learn(text);
  }
  if ((parts & parts::kKnowledge) && lexicon) out.knowledge = ::knowledge::analysis::analyse(text, lexicon);
  return out;
}

}  // namespace
}  // namespace engine::vault::session

namespace engine::vault::session {

using indexing::NoteAnalysis;

std::expected<void, error::Error> Session::update_indexes(std::string_view path, std::string_view text) {
  // Unbuilt indexes are left alone: the first-use build reads the files as
  // they are by then, this change included.
  if (unbuilt_for_change()) return {};
  const ::knowledge::SharedLexicon lexicon = knowledge.enabled ? knowledge.lexicon : nullptr;
  return take_analysis(path, text, indexing::analyse_text(path, text, parts::kAll, lexicon));
}

std::expected<void, error::Error> Session::take_analysis(std::string_view path, std::string_view text,
                                                         NoteAnalysis&& a) {
  // The new record and document are built whole before either index
  // changes, so a failure part-way leaves both indexes as they were.
  if (a.failure) return std::unexpected(std::move(*a.failure));
  auto shared = a.build->note.info.text;
  index.insert(std::move(a.build->note));
  search.put(std::move(a.build->doc));
  if (a.lint) lint.record(path, std::move(*a.lint));
  knowledge_update(path, shared ? std::string_view(*shared) : text, a.knowledge ? &*a.knowledge : nullptr);
  return {};
}

std::expected<void, error::Error> Session::remove_from_indexes(std::string_view path) {
  if (unbuilt_for_change()) return {};
  if (auto r = index.remove_note(path); !r) return std::unexpected(error::from_index(std::move(r.error())));
  if (auto r = search.remove(path); !r) return std::unexpected(error::from_index(std::move(r.error())));
  lint_forget(path);
  knowledge_remove(path);
  return {};
}

std::expected<void, error::Error> Session::index_note(std::string_view path) {
  auto text = read_text(path);
  if (!text) return std::unexpected(text.error());
  return update_indexes(path, *text);
}

void Session::index_queued(std::string_view path) {
  if (auto r = index_note(path); !r && r.error().code() != "not_found") {
    problems.push_back(fmt::format("{}: {}", path, r.error().message()));
  }
  if (scan.done != UINT64_MAX) ++scan.done;
}

void Session::merge_analysis(const std::string& path, NoteAnalysis&& a) {
  if (a.failure) {
    if (a.failure->code() != "not_found" && !quiet_failures_) {
      problems.push_back(fmt::format("{}: {}", path, a.failure->message()));
    }
  } else {
    const auto& shared = a.build->text;
    if (noting_texts_ && shared) noting_texts_->notes.emplace_back(path, shared);
    // Unless the bulk load took the record.
    if ((building_ & parts::kNotes) && !a.build->note.info.path.empty()) index.insert(std::move(a.build->note));
    // Unless the loader took it.
    if ((building_ & parts::kSearch) && !loading_) search.put(std::move(a.build->doc));
    if (a.lint) lint.record(path, std::move(*a.lint));
    if ((building_ & parts::kKnowledge) && knowledge.feed) {
      knowledge.feed->push(path, std::move(a.knowledge), shared);
    } else if (building_ & parts::kKnowledge) {
      knowledge_update(path, shared ? std::string_view(*shared) : std::string_view(),
                       a.knowledge ? &*a.knowledge : nullptr);
    }
  }
  if (scan.done != UINT64_MAX) ++scan.done;
}

void Session::KnownTexts::sort() {
  by_hash.clear();
  by_hash.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size() && i <= UINT32_MAX; ++i) {
    by_hash.emplace_back(std::hash<std::string_view>{}(notes[i].first), static_cast<std::uint32_t>(i));
  }
  std::sort(by_hash.begin(), by_hash.end());
}

const std::shared_ptr<const std::string>* Session::KnownTexts::find(std::string_view path) const {
  const std::size_t h = std::hash<std::string_view>{}(path);
  for (auto it = std::lower_bound(by_hash.begin(), by_hash.end(), std::pair<std::size_t, std::uint32_t>{h, 0});
       it != by_hash.end() && it->first == h; ++it) {
    if (notes[it->second].first == path) return &notes[it->second].second;
  }
  return nullptr;
}

void Session::reuse_known_text(std::string_view path, NoteAnalysis& a) const {
  // A search document keeps the text it was built over.
  if (!known_texts_ || !a.build || !a.build->text || a.build->doc.shared_text()) return;
  const auto* known = known_texts_->find(path);
  if (!known || !*known || **known != *a.build->text) return;
  if (a.build->note.info.text == a.build->text) a.build->note.info.text = *known;
  a.build->text = *known;
}

void Session::drain_parallel(indexing::Budget budget) {
  const auto started = Clock::now();
  const ::knowledge::SharedLexicon lexicon = knowledge.enabled ? knowledge.lexicon : nullptr;

  if (workers_ <= 1 || scan.queue.size() < 2) {
    // The knowledge index and vocabulary take the notes in batches.
    std::optional<KnowledgeFeed> feed;
    if ((analysed_parts() & parts::kKnowledge) && lexicon) feed.emplace(*this, false);
    // The words are interned as they are read; the merge only counts them.
    lint::ParallelInterner words(lint.words);
    while (!scan.queue.empty()) {
      std::string path = std::move(scan.queue.front());
      scan.queue.pop_front();
      auto analysed = indexing::analyse_note(vault.root(), path, analysed_parts(), feed ? nullptr : lexicon, &words);
      reuse_known_text(path, analysed);
      merge_analysis(path, std::move(analysed));
      if (spent(started, budget)) break;
    }
    if (feed) feed->finish();
    return;
  }

  // Workers analyse ahead of the merge, at most `window` notes, so memory
  // stays bounded; the merge takes the results strictly in queue order.
  // The workers read the queued paths where they are: the merge takes each
  // off the queue only once its note is read, and taking the front leaves
  // the others in place.
  std::vector<const std::string*> paths;
  paths.reserve(scan.queue.size());
  for (const std::string& p : scan.queue) paths.push_back(&p);
  const std::size_t n = paths.size();
  const std::size_t window = 64 + 32 * workers_;
  // Note i waits in slot i % window: the note a window earlier has left it.
  std::vector<std::optional<NoteAnalysis>> slots(std::min(n, window));
  const std::filesystem::path root = vault.root();
  // Each note is looked up from the root, which is walked to once.
  const quarn_atomic::File root_dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The workers intern the words; the merge only counts them.
  std::optional<lint::ParallelInterner> words;
  words.emplace(lint.words);

  // A whole build into an empty search index loads it on the workers: each
  // interns its documents' terms in a vocabulary of its own, and the terms
  // get the index's ids, the documents are re-keyed and the postings filled
  // on all workers once every note is merged. A build that may stop
  // part-way stores each document as it is merged.
  const bool load = (building_ & parts::kSearch) && budget.seconds == indexing::Budget::unlimited().seconds &&
                    search.loadable() && n <= UINT32_MAX;
  const std::uint8_t building = analysed_parts();
  std::optional<vt::index::search::Loader> loader;
  if (load) loader.emplace(search, std::min(workers_, n), n);
  // Likewise a whole build of an empty note index: the records are staged
  // as they are merged, and their keys entered on the workers at the end.
  const bool load_notes = (building_ & parts::kNotes) && budget.seconds == indexing::Budget::unlimited().seconds &&
                          index.note_count() == 0;
  // The knowledge index and vocabulary take the notes on threads of their
  // own, which also analyse them for it: a worker analysing a note for
  // every index in turn would find the knowledge tables out of its caches.
  std::optional<KnowledgeFeed> feed;
  if ((building & parts::kKnowledge) && lexicon) feed.emplace(*this, true);
  const ::knowledge::SharedLexicon worker_lexicon = feed ? nullptr : lexicon;

  // About what a worker keeps of the notes it reads.
  constexpr std::size_t kKeptPerNote = 10 * 1024;
  const std::size_t share = n * kKeptPerNote / std::min(workers_, n);
  auto analyse = [&](std::size_t worker, std::size_t i) {
    std::optional<NoteAnalysis>& slot = slots[i % window];
    try {
      auto* terms = loader ? &loader->vocabulary(worker, static_cast<std::uint32_t>(i)) : nullptr;
      slot = indexing::analyse_note(root, *paths[i], building, worker_lexicon, &*words, terms, root_dir.fd());
      reuse_known_text(*paths[i], *slot);
    } catch (...) {
      NoteAnalysis failed;
      failed.failure = error::Error::index("out of memory while reading the note");
      slot = std::move(failed);
    }
  };
  bool stopped = false;
  auto merge = [&](std::size_t i) {
    NoteAnalysis a = std::move(*slots[i % window]);
    slots[i % window].reset();
    const std::string path = std::move(scan.queue.front());
    scan.queue.pop_front();
    if (loader && a.build) loader->add(std::move(a.build->doc));
    if (load_notes && a.build) index.stage(std::exchange(a.build->note, {}));
    merge_analysis(path, std::move(a));
    // The feed takes the last notes at once, while the workers are joined.
    if (feed && i + 1 == n) feed->close();
    stopped = !loader && spent(started, budget);
    return !stopped;
  };
  {
    loading_ = loader ? &*loader : nullptr;
    struct Unset {
      vt::index::search::Loader*& loading;
      ~Unset() { loading = nullptr; }
    } unset{loading_};
    spread::in_order(
        n, std::min(workers_, n), window, [&](std::size_t) { spread::reserve_arena(share); }, analyse, merge);
  }
  // The words new to the table join it now, and their room apart goes
  // before the indexes' ends take theirs.
  words.reset();
  if (stopped) {
    if (feed) feed->finish();
    return;
  }
  // The knowledge build ends beside the other indexes' ends, which it
  // shares nothing with: what its end needs of no other index is done on a
  // thread of its own.
  std::exception_ptr knowledge_failed;
  std::jthread knowledge_end;
  if (feed && (loader || load_notes)) {
    try {
      knowledge_end = std::jthread([&] {
        try {
          feed->finish();
          settle_knowledge_build();
        } catch (...) {
          knowledge_failed = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: after the other indexes.
    }
  }
  if (load_notes && loader) {
    // The two indexes' ends share nothing, and each has steps that leave
    // threads idle: they run at once.
    std::exception_ptr failed;
    auto enter = [&] {
      try {
        index.enter_staged(workers_);
      } catch (...) {
        failed = std::current_exception();
      }
    };
    {
      std::jthread notes;
      try {
        notes = std::jthread(enter);
      } catch (const std::system_error&) {
        // No thread to be had: one after the other.
      }
      loader->finish(workers_);
      if (!notes.joinable()) enter();
    }
    if (failed) std::rethrow_exception(failed);
  } else if (load_notes) {
    index.enter_staged(workers_);
  } else if (loader) {
    loader->finish(workers_);
  }
  if (knowledge_end.joinable()) {
    knowledge_end.join();
    if (knowledge_failed) std::rethrow_exception(knowledge_failed);
  } else if (feed) {
    feed->finish();
  }
}

indexing::Progress Session::index_step(indexing::Budget budget) {
  if (scan.finished || scan.paused) return scan.progress();
  if (!scan.queue.empty()) drain_parallel(budget);
  if (scan.queue.empty()) {
    if ((building_ & parts::kKnowledge) && knowledge.enabled) finish_knowledge_build();
    scan.finished = true;
  }
  return scan.progress();
}

std::expected<void, error::Error> Session::refresh_paths(const std::vector<std::string>& paths) {
  std::optional<error::Error> pending;
  for (const auto& path : paths) {
    auto resolved = vault.resolve(path);
    if (!resolved) {
      pending = error::from_vault(std::move(resolved.error()));
      continue;
    }
    struct stat st {};
    external::Event event;
    event.path = path;
    if (::lstat(resolved->c_str(), &st) == 0) {
      event.kind = external::Event::Kind::Changed;
    } else if (errno == ENOENT || errno == ENOTDIR) {
      event.kind = external::Event::Kind::Removed;
    } else {
      pending = error::from_vault(::vault::io("inspect the file", std::filesystem::path(path), errno));
      continue;
    }
    if (auto r = apply_event(event); !r) pending = std::move(r.error());
  }
  if (pending) return std::unexpected(std::move(*pending));
  return {};
}

std::expected<external::Outcome, error::Error> Session::apply_event(const external::Event& event) {
  if (event.kind == external::Event::Kind::Changed) return apply_change(event.path);
  const bool unbuilt = unbuilt_for_change();
  const lint::SettleState settle(*this);
  const std::string& path = event.path;
  if (auto it = buffers.find(path); it != buffers.end()) {
    if (it->second.is_dirty()) {
      record_conflict(path);
      return external::Outcome::Conflict;
    }
    buffers.erase(it);
  }
  if (const auto* n = index.note(path); n && n->path == path) {
    if (auto r = remove_from_indexes(path); !r) return std::unexpected(r.error());
  } else if (!unbuilt) {
    if (auto r = index.remove_file(path); !r) return std::unexpected(error::from_index(std::move(r.error())));
  }
  return external::Outcome::Removed;
}

std::expected<external::Outcome, error::Error> Session::apply_change(std::string_view path) {
  auto it = buffers.find(path);
  if (it != buffers.end() && it->second.is_dirty()) {
    record_conflict(path);
    return external::Outcome::Conflict;
  }
  if (is_markdown(path)) {
    auto text = read_text(path);
    if (!text) return std::unexpected(text.error());
    if (it != buffers.end()) it->second.reset(*text);
    if (auto r = update_indexes(path, *text); !r) return std::unexpected(r.error());
    return external::Outcome::Updated;
  }
  if (unbuilt_for_change()) return external::Outcome::Updated;
  if (auto r = index.add_file(path); !r) return std::unexpected(error::from_index(std::move(r.error())));
  return external::Outcome::Updated;
}

}  // namespace engine::vault::session

namespace engine::vault::indexing {

json::Value progress_json(const session::Session& session) {
  json::Value v = json::Value::object();
  v["done"] = session.scan.done;
  v["finished"] = session.scan.finished;
  v["paused"] = session.scan.paused;
  v["total"] = session.scan.total;
  return v;
}

std::expected<json::Value, error::CommandError> pause(session::Session& session, const json::Value&) {
  session.scan.paused = !session.scan.finished;
  return commands::checked(progress_json(session));
}

std::expected<json::Value, error::CommandError> resume(session::Session& session, const json::Value&) {
  session.scan.paused = false;
  return commands::checked(progress_json(session));
}

std::vector<commands::Spec> specs() {
  std::vector<commands::Spec> out;
  out.push_back(commands::declare("index.pause", "Pause indexing", {}, std::nullopt, false,
                                  "Stops reading notes until resumed", {}, pause));
  out.push_back(commands::declare("index.resume", "Resume indexing", {}, std::nullopt, false,
                                  "Continues reading notes", {}, resume));
  return out;
}

}  // namespace engine::vault::indexing
