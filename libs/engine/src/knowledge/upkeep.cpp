// Knowledge upkeep: the session keeps the passage index and the learned
// vocabulary in step with every note change, reads the vocabulary cache
// when it opens a vault and writes it when the vocabulary was learned afresh.
// Failures here concern one note or the cache file and are absorbed.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "engine/vault/session.hpp"
#include "knowledge/analysis.hpp"
#include "knowledge/feed.hpp"
#include "text/utf8.hpp"
#include "vault/spread.hpp"

namespace engine::vault::session {

namespace {

constexpr std::string_view kVocabCachePath = ".vellumtide/knowledge-vocab.json";
// The session reads back only caches of at most this size, so it writes no
// larger one either: every later open would throw it away and write it again.
constexpr std::uint64_t kMaxReadCacheBytes = 16777216;

std::optional<std::uint64_t> unix_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (now.count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// The cache read at the start of the build becomes the vocabulary before
// the first note is learned (on the thread that learns the notes).
void take_cache_text(engine::knowledge::Knowledge& k) {
  if (!k.cache_text) return;
  const std::string text = std::move(*k.cache_text);
  k.cache_text.reset();
  auto vocab = ::knowledge::vocab::Vocab::from_json(text, k.lexicon);
  if (!vocab) return;
  k.vocab = std::move(*vocab);
  k.vocab_from_cache = true;
}

// Whether the vocabulary knows exactly the notes the index holds: as many,
// each of them indexed (neither holds a path twice).
bool same_notes(const ::knowledge::vocab::Vocab& vocab, const ::knowledge::index::Index& index) {
  if (vocab.note_count() != index.note_count()) return false;
  return vocab.all_paths([&](std::string_view p) { return index.contains(p); });
}

}  // namespace

void Session::read_vocab_cache() {
  if (!knowledge.enabled) return;
  auto resolved = vault.resolve(kVocabCachePath);
  if (!resolved) return;
  struct stat st {};
  if (::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadCacheBytes) return;
  auto bytes = vault.read(kVocabCachePath);
  if (!bytes || bytes->size() > kMaxReadCacheBytes || !text::is_utf8(*bytes)) return;
  knowledge.cache_text = std::move(*bytes);
}

namespace {
// Analyses wait for the feed's threads at most a thousand or so at a
// time, so memory stays bounded (a few megabytes) while the merging thread
// rarely waits for them: what they have left when the workers are done they
// take on the cores the workers leave. On the pushing thread they are taken
// as many at once: the fewer batches, the more entries each list of the
// index gets while it is in the processor's caches.
constexpr std::size_t kMostWaiting = 1024;
constexpr std::size_t kBatch = kMostWaiting;
// The index's thread waits for this many notes (or the last ones): a
// longer batch is filled sorted, each list getting more entries at once.
constexpr std::size_t kLeastTaken = 256;
// Notes analysed that may wait for the index.
constexpr std::size_t kMostIndexing = 1024;
// Notes the index has taken that may wait for the vocabulary.
constexpr std::size_t kMostLearning = 1024;
// Notes learned whose analyses may wait to be freed.
constexpr std::size_t kMostReleasing = 1024;
// Threads that fill a batch's postings beside the feed's own.
constexpr std::size_t kMostFillers = 4;
// While notes are still pushed, a batch this many postings long per thread
// is filled on several: the index has fallen behind the merging thread, and
// the workers wait for it.
constexpr std::size_t kPostingsPerFiller = 65536;

// What the vocabulary does with a note once the passage index is done with it.
enum class Then : std::uint8_t { nothing, learn, forget };

// The passage index's half of learning a note.
Then passages_take(engine::knowledge::Knowledge& k, std::string_view path, std::string_view text,
                   const indexing::KnowledgeTerms*& analysed, indexing::KnowledgeTerms& own, bool defer) {
  if (k.index.is_excluded(path)) {
    k.index.remove(path);
    return Then::forget;
  }
  if (!analysed) {
    own = ::knowledge::analysis::analyse(text, k.lexicon);
    analysed = &own;
    defer = false;
  }
  if (!analysed->has_value() ||
      !(defer ? k.index.update_later(path, **analysed) : k.index.update(path, **analysed))) {
    k.index.remove(path);
    return Then::forget;
  }
  return Then::learn;
}

// The vocabulary's half (the cache taken); false when the note must leave
// the passage index too.
bool vocab_take(engine::knowledge::Knowledge& k, std::string_view path, Then then,
                const indexing::KnowledgeTerms* analysed) {
  if (then == Then::forget) {
    k.vocab.remove(path);
    return true;
  }
  // A vocabulary read from the cache is not learned again note by note.
  if (then == Then::nothing || k.vocab_from_cache || k.vocab.learn(path, **analysed)) return true;
  // A vocabulary that is full learns nothing more from the note, but the
  // note stays searchable and known to it (with no term lists), so a cache
  // written now holds the same notes as the index and is trusted later.
  if (k.vocab.replace(path, {})) return true;
  k.vocab.remove(path);
  return false;
}

}  // namespace

KnowledgeFeed::KnowledgeFeed(Session& session, bool threaded)
    : KnowledgeFeed(session, threaded, session.scan.queue.size()) {}

KnowledgeFeed::KnowledgeFeed(Session& session, bool threaded, std::size_t coming)
    : session_(session), fillers_(threaded ? std::clamp<std::size_t>(session.workers(), 1, kMostFillers) : 1) {
  // The vocabulary learns on a thread of its own when its note limit is out
  // of reach: it then records every note the index takes and never changes
  // the index, so it may lag behind it.
  // A thread the system refuses to start leaves its work to the pushing
  // thread: the vocabulary then learns in step with the index, and the index
  // takes its batches where they are pushed.
  const auto& k = session.knowledge;
  if (threaded && k.vocab.note_count() + coming <= ::knowledge::vocab::kMaxNotes) {
    // Freeing the analyses costs the vocabulary's thread about a fifth of
    // its time (they were allocated by the workers): a thread of its own
    // does it, started first so the vocabulary's thread sees it.
    try {
      releaser_ = std::thread([this] { release(); });
    } catch (const std::system_error&) {
    }
    try {
      learner_ = std::thread([this] { learn(); });
    } catch (const std::system_error&) {
    }
  }
  if (threaded) {
    // The index takes the analysed batches on a thread of its own, so
    // analysing the next batch does not wait for it; without that thread
    // the feed's takes them itself.
    try {
      indexer_ = std::thread([this] { index(); });
    } catch (const std::system_error&) {
    }
    helper_threads_.reserve(fillers_);
    for (std::size_t helper = 1; helper < fillers_; ++helper) {
      try {
        helper_threads_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
  }
  session_.knowledge.feed = this;
}

KnowledgeFeed::~KnowledgeFeed() { stop(); }

void KnowledgeFeed::push(const std::string& path, std::optional<indexing::KnowledgeTerms>&& terms,
                         std::shared_ptr<const std::string> text) {
  if (!thread_.joinable()) {
    queue_.push_back({path, std::move(terms), std::move(text)});
    if (queue_.size() >= kBatch) take(queue_, 1);
    return;
  }
  {
    std::unique_lock g(lock_);
    room_.wait(g, [&] { return queue_.size() < kMostWaiting; });
    queue_.push_back({path, std::move(terms), std::move(text)});
    if (queue_.size() != kLeastTaken) return;
  }
  wake_.notify_one();
}

void KnowledgeFeed::analyse(std::vector<Item>& batch, std::atomic<std::size_t>* next) {
  auto& k = session_.knowledge;
  if (session_.indexes_deferred() || !k.enabled) return;
  // Runs of a few notes: a thread that falls behind holds up little.
  constexpr std::size_t kRun = 8;
  for (std::size_t from = 0;; from += kRun) {
    if (next) from = next->fetch_add(kRun, std::memory_order_relaxed);
    if (from >= batch.size()) return;
    for (std::size_t i = from; i < std::min(from + kRun, batch.size()); ++i) {
      auto& item = batch[i];
      if (item.terms || !is_markdown(item.path) || k.index.is_excluded(item.path)) continue;
      const std::string_view text = item.text ? std::string_view(*item.text) : std::string_view();
      // What fails here is analysed again where the batch is taken.
      try {
        item.terms = ::knowledge::analysis::analyse(text, k.lexicon);
      } catch (...) {
        if (!next) throw;
      }
    }
  }
}

void KnowledgeFeed::analyse_all(std::vector<Item>& batch) {
  if (helper_threads_.empty()) {
    analyse(batch, nullptr);
    return;
  }
  {
    std::lock_guard g(helpers_.lock);
    helpers_.batch = &batch;
    helpers_.next.store(0, std::memory_order_relaxed);
    helpers_.busy = helper_threads_.size();
    ++helpers_.round;
  }
  helpers_.wake.notify_all();
  analyse(batch, &helpers_.next);
  std::unique_lock g(helpers_.lock);
  helpers_.done.wait(g, [&] { return helpers_.busy == 0; });
  helpers_.batch = nullptr;
}

void KnowledgeFeed::help() {
  std::uint64_t seen = 0;
  for (;;) {
    std::vector<Item>* batch;
    {
      std::unique_lock g(helpers_.lock);
      helpers_.wake.wait(g, [&] { return helpers_.round != seen || helpers_.closing; });
      if (helpers_.round == seen) return;
      seen = helpers_.round;
      batch = helpers_.batch;
    }
    analyse(*batch, &helpers_.next);
    bool last;
    {
      std::lock_guard g(helpers_.lock);
      last = --helpers_.busy == 0;
    }
    if (last) helpers_.done.notify_one();
  }
}

void KnowledgeFeed::take(std::vector<Item>& batch, std::size_t fillers) {
  auto& k = session_.knowledge;
  const bool learning = !session_.indexes_deferred() && k.enabled;
  analyse(batch, nullptr);
  // The notes are taken in order with their postings left waiting, then
  // the postings of the whole batch are filled on several threads, before
  // the analyses they point into go.
  struct Fill {
    ::knowledge::index::Index& index;
    bool done = false;
    ~Fill() {
      if (done) return;
      try {
        index.fill_postings(1);
      } catch (...) {
      }
    }
  } fill{k.index};
  // The vocabulary's thread takes the cache (replaying its lists costs about
  // what learning does), so the index does not wait for it.
  if (learning && !learner_.joinable()) take_cache_text(k);
  for (auto& item : batch) {
    item.then = 0;
    if (!learning || !is_markdown(item.path)) continue;
    // Only an excluded note has no analysis here, and it is not read.
    const indexing::KnowledgeTerms* analysed = item.terms ? &*item.terms : nullptr;
    indexing::KnowledgeTerms own;
    item.then = static_cast<std::uint8_t>(passages_take(k, item.path, {}, analysed, own, true));
    // Without a thread of its own the vocabulary learns here, in step.
    if (!learner_.joinable() && !vocab_take(k, item.path, static_cast<Then>(item.then), analysed)) {
      k.index.remove(item.path);
    }
  }
  k.index.fill_postings(fillers);
  fill.done = true;
  if (!learner_.joinable()) {
    batch.clear();
    return;
  }
  std::vector<Item> taken;
  taken.swap(batch);
  learning_.put(std::move(taken), kMostLearning);
}

void KnowledgeFeed::Handoff::put(std::vector<Item>&& batch, std::size_t most) {
  {
    std::unique_lock g(lock);
    room.wait(g, [&] { return notes < most; });
    notes += batch.size();
    batches.push_back(std::move(batch));
  }
  wake.notify_one();
}

bool KnowledgeFeed::Handoff::get(std::vector<Item>& batch, bool* last) {
  {
    std::unique_lock g(lock);
    wake.wait(g, [&] { return !batches.empty() || closing; });
    if (batches.empty()) return false;
    batch = std::move(batches.front());
    batches.pop_front();
    notes -= batch.size();
    if (last) *last = closing;
  }
  room.notify_one();
  return true;
}

void KnowledgeFeed::Handoff::close() {
  {
    std::lock_guard g(lock);
    closing = true;
  }
  wake.notify_one();
}

// While notes are still pushed, the workers have every core: a batch's
// postings are filled on the index's thread alone, unless the batch is
// long. What is left once the pushing ended is filled on a few threads.
std::size_t KnowledgeFeed::fillers_for(const std::vector<Item>& batch, std::size_t most, bool pushed) {
  if (pushed) return most;
  std::size_t postings = 0;
  for (const auto& item : batch) {
    if (item.terms && item.terms->has_value()) postings += (*item.terms)->counts.size();
  }
  return std::min(most, postings / kPostingsPerFiller + 1);
}

void KnowledgeFeed::run() {
  std::vector<Item> batch;
  for (;;) {
    bool pushed = false;
    {
      std::unique_lock g(lock_);
      wake_.wait(g, [&] { return queue_.size() >= kLeastTaken || closing_; });
      if (queue_.empty()) break;
      batch.swap(queue_);
      pushed = closing_;
    }
    room_.notify_one();
    if (indexer_.joinable()) {
      // The last notes go on in short runs: the index and the vocabulary
      // take the first while the others are still analysed.
      if (pushed) pushed_all_.store(true, std::memory_order_relaxed);
      const std::size_t run = pushed ? kLeastTaken : batch.size();
      for (std::size_t from = 0; from < batch.size(); from += run) {
        std::vector<Item> part;
        if (from == 0 && run >= batch.size()) {
          part.swap(batch);
        } else {
          const std::size_t to = std::min(batch.size(), from + run);
          part.reserve(to - from);
          std::move(batch.begin() + static_cast<std::ptrdiff_t>(from), batch.begin() + static_cast<std::ptrdiff_t>(to),
                    std::back_inserter(part));
        }
        analyse_all(part);
        indexing_.put(std::move(part), kMostIndexing);
      }
      batch.clear();
      continue;
    }
    analyse_all(batch);
    try {
      take(batch, fillers_for(batch, fillers_, pushed));
    } catch (...) {
      if (!failed_) failed_ = std::current_exception();
      batch.clear();
    }
  }
  if (indexer_.joinable()) indexing_.close();
}

void KnowledgeFeed::index() {
  std::vector<Item> batch;
  for (bool last = false; indexing_.get(batch, &last);) {
    try {
      take(batch, fillers_for(batch, fillers_, last || pushed_all_.load(std::memory_order_relaxed)));
    } catch (...) {
      if (!index_failed_) index_failed_ = std::current_exception();
      batch.clear();
    }
  }
}

void KnowledgeFeed::learn() {
  auto& k = session_.knowledge;
  // The cache is taken while the first notes are still being analysed.
  try {
    take_cache_text(k);
  } catch (...) {
    learn_failed_ = std::current_exception();
  }
  for (std::vector<Item> batch; learning_.get(batch);) {
    try {
      take_cache_text(k);
      for (auto& item : batch) {
        const auto then = static_cast<Then>(item.then);
        if (then != Then::nothing && !vocab_take(k, item.path, then, item.terms ? &*item.terms : nullptr)) {
          unrecorded_.push_back(item.path);
        }
      }
    } catch (...) {
      if (!learn_failed_) learn_failed_ = std::current_exception();
    }
    if (releaser_.joinable()) {
      releasing_.put(std::move(batch), kMostReleasing);
    }
    batch.clear();  // the analyses are freed here when no thread frees them
  }
}

void KnowledgeFeed::release() {
  for (std::vector<Item> batch; releasing_.get(batch);) batch.clear();
}

void KnowledgeFeed::close() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard g(lock_);
    closing_ = true;
  }
  wake_.notify_one();
}

void KnowledgeFeed::stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard g(lock_);
      closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  if (!helper_threads_.empty()) {
    {
      std::lock_guard g(helpers_.lock);
      helpers_.closing = true;
    }
    helpers_.wake.notify_all();
    for (auto& t : helper_threads_) t.join();
    helper_threads_.clear();
  }
  if (indexer_.joinable()) {
    // Closed by the feed's thread, or here when that never started.
    indexing_.close();
    indexer_.join();
  }
  if (learner_.joinable()) {
    learning_.close();
    learner_.join();
  }
  if (releaser_.joinable()) {
    releasing_.close();
    releaser_.join();
  }
  // Not reached while the vocabulary's note limit is out of reach.
  for (const auto& path : unrecorded_) session_.knowledge.index.remove(path);
  unrecorded_.clear();
  session_.knowledge.index.release_fill_room();
  if (session_.knowledge.feed == this) session_.knowledge.feed = nullptr;
}

void KnowledgeFeed::finish() {
  if (!thread_.joinable() && session_.knowledge.feed == this) take(queue_, 1);
  stop();
  if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
  if (index_failed_) std::rethrow_exception(std::exchange(index_failed_, nullptr));
  if (learn_failed_) std::rethrow_exception(std::exchange(learn_failed_, nullptr));
}

void Session::knowledge_update(std::string_view path, std::string_view text) { knowledge_update(path, text, nullptr); }

void Session::knowledge_update(std::string_view path, std::string_view text, const indexing::KnowledgeTerms* analysed) {
  if (!is_markdown(path)) return;
  knowledge_learn(path, text, analysed);
}

void Session::knowledge_learn(std::string_view path, std::string_view text, const indexing::KnowledgeTerms* analysed) {
  if (indexes_deferred() || !knowledge.enabled) return;
  auto& k = knowledge;
  take_cache_text(k);
  indexing::KnowledgeTerms own;
  const Then then = passages_take(k, path, text, analysed, own, false);
  if (!vocab_take(k, path, then, analysed)) k.index.remove(path);
}

void Session::knowledge_forget(std::string_view path) {
  if (indexes_deferred() || !knowledge.enabled) return;
  take_cache_text(knowledge);
  knowledge.index.remove(path);
  knowledge.vocab.remove(path);
}

void Session::knowledge_remove(std::string_view path) { knowledge_forget(path); }

void Session::knowledge_rename(std::string_view from, std::string_view to) {
  // A move keeps the note's bytes: its passages and term lists go with it
  // (a vocabulary read from the cache learns nothing note by note, so it
  // only forgets the old path, as when the note is learned anew).
  auto& k = knowledge;
  take_cache_text(k);
  if (!indexes_deferred() && is_markdown(to) && (k.vocab_from_cache || k.vocab.contains(from)) &&
      k.index.rename(from, to)) {
    if (k.vocab_from_cache) {
      k.vocab.remove(from);
    } else {
      k.vocab.rename(from, to);
    }
    return;
  }
  knowledge_remove(from);
  if (indexes_deferred()) return;
  if (auto text = read_text(to)) {
    knowledge_update(to, *text);
  } else {
    knowledge_remove(to);
  }
}

void Session::knowledge_rebuild() {
  if (indexes_deferred() || !knowledge.enabled) return;
  knowledge.reset(config.knowledge.excluded);
  std::vector<std::string> paths;
  for (auto p : index.notes()) paths.emplace_back(p);
  const std::size_t n = paths.size();
  // The workers read and analyse the notes at most a window ahead of this
  // thread, which hands them in path order to the feed (on threads of its
  // own with several workers), so the result is that of one worker.
  struct Read {
    std::expected<std::string, error::Error> text = std::unexpected(error::Error::index("not read"));
    std::optional<indexing::KnowledgeTerms> terms;
  };
  auto read = [&](const std::string& path, Read& r) {
    try {
      r.text = read_text(path);
      if (r.text && is_markdown(path) && !knowledge.index.is_excluded(path)) {
        r.terms = ::knowledge::analysis::analyse(*r.text, knowledge.lexicon);
      }
    } catch (...) {
      r.terms.reset();  // analysed by the feed instead
    }
  };
  KnowledgeFeed feed(*this, workers() > 1, n);
  auto take = [&](const std::string& path, Read&& r) {
    if (!r.text) {
      problems.push_back(fmt::format("{}: knowledge: {}", path, r.text.error().message()));
      return;
    }
    feed.push(path, std::move(r.terms), std::make_shared<const std::string>(std::move(*r.text)));
  };
  const std::size_t count = std::min(workers(), n);
  if (count <= 1) {
    for (const auto& path : paths) {
      Read r;
      read(path, r);
      take(path, std::move(r));
    }
  } else {
    const std::size_t window = 64 + 32 * count;
    std::vector<Read> slots(std::min(n, window));
    spread::in_order(
        n, count, window, [](std::size_t) {}, [&](std::size_t, std::size_t i) { read(paths[i], slots[i % window]); },
        [&](std::size_t i) {
          Read r = std::move(slots[i % window]);
          slots[i % window] = Read{};
          take(paths[i], std::move(r));
          return true;
        });
  }
  feed.finish();
  knowledge.built_at = unix_now();
  knowledge.cache_due = true;
  save_vocab_cache();
}

void Session::save_vocab_cache() {
  // A read-only session writes nothing: the cache stays due (for a writable
  // session that takes the indexes over) and is not even serialised here.
  if (read_only()) return;
  auto text = knowledge.vocab.to_json();
  if (!text || text->size() > kMaxReadCacheBytes) {
    knowledge.cache_due = false;
    return;
  }
  // A failed write keeps the old file; the next full learning tries again.
  (void)vault.write_private(kVocabCachePath, *text);
  knowledge.cache_due = false;
}

namespace {

// What the build kept for growth and between notes is given back, the
// index's on threads of their own (up to `threads`) while the
// vocabulary's is given from here, on up to as many (the feed has filled
// every posting, so giving back throws nothing).
void shrink_knowledge(engine::knowledge::Knowledge& k, std::size_t threads) {
  std::jthread index;
  try {
    index = std::jthread([&k, threads] { k.index.shrink_to_fit(threads); });
  } catch (const std::system_error&) {
    k.index.shrink_to_fit(threads);
  }
  k.vocab.shrink_to_fit(threads);
}

}  // namespace

void Session::settle_knowledge_build() {
  take_cache_text(knowledge);
  // A cache that does not hold the indexed notes is learned again at the
  // end: nothing to give back before.
  if (knowledge.vocab_from_cache && !same_notes(knowledge.vocab, knowledge.index)) return;
  shrink_knowledge(knowledge, std::max<std::size_t>(workers(), 1));
  knowledge.settled = true;
}

void Session::finish_knowledge_build() {
  take_cache_text(knowledge);
  const bool settled = std::exchange(knowledge.settled, false);
  knowledge.built_at = unix_now();
  if (!knowledge.vocab_from_cache) {
    knowledge.cache_due = true;
    save_vocab_cache();
  } else if (settled || same_notes(knowledge.vocab, knowledge.index)) {
    // The cache is trusted only for exactly the notes it was learned from.
    knowledge.vocab_from_cache = false;
  } else if (!notes_handed_over_) {
    knowledge_rebuild();
  }
  // Else the rebuild reads the note index, which was handed over: the
  // cache stays untrusted and is learned again once the index is back.
  if (!settled) shrink_knowledge(knowledge, std::max<std::size_t>(workers(), 1));
  ::knowledge::analysis::release_scratch();
}

}  // namespace engine::vault::session
