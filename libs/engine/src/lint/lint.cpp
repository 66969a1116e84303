/*
 * Keeps what the vault's notes teach the linter: a style vote per note and the words it uses. A
 * `ParallelInterner` can turn words into ids beforehand, or `Lint::record` does so itself; both
 * ways end in `keep_words`. That raises the per-word note counts and stores the note's ids as a
 * byte run in the shared `word_lists`, from which `forget_words` can later lower the same counts.
 * The style total and the known words are caches: changes to the learning reset them, and
 * `vault_total` and `known` rebuild them on demand.
 */
#include "engine/lint/lint.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "engine/vault/session.hpp"

namespace engine::lint {

namespace {

// A word known to two notes or more passes the spelling rule.
constexpr std::uint32_t kKnownFrom = 2;

}  // namespace

// Leaves the note's ids in `ids`, ascending and without repeats. The lookup goes from cheap to
// costly: first `words_`, then `added_` for what is missing, and `add_missing` only if words are
// still unknown.
void ParallelInterner::intern(const ::lint::words::WordTable& note, std::vector<std::uint32_t>& ids) {
  // After the first notes almost every word is known: looking them up
  // takes no lock, only new words wait for each other.
  words_.find_all(note, ids);
  // An upper bound for the ids, needed by `sort_distinct`. When nothing is added it comes from the
  // ids themselves: 3, 7 and 5 give 8.
  std::size_t size = 0;
  if (std::find(ids.begin(), ids.end(), ::lint::words::WordTable::kMissing) != ids.end() &&
      added_.find_missing(note, ids)) {
    size = added_.add_missing(note, ids);
  } else {
    // Every id is below the highest one found, which is below the size.
    for (std::uint32_t id : ids) size = std::max<std::size_t>(size, std::size_t{id} + 1);
  }
  // In the order they are kept: the merge then only codes them.
  thread_local std::vector<std::uint64_t> marks;
  ::lint::words::sort_distinct(ids, size, marks);
}

// Swaps the words for their ids and releases the words. `Lint::record` sees that `ids` is set and
// does not look at the emptied table.
void ParallelInterner::intern(::lint::learn::NoteLearning& learned) {
  std::vector<std::uint32_t> ids;
  intern(learned.words, ids);
  learned.ids = std::move(ids);
  learned.words = {};
}

::lint::learn::NoteLearning ParallelInterner::learn(std::string_view text) {
  // One table per thread, so that parallel calls do not share it and the next note on the thread
  // can reuse it.
  thread_local ::lint::words::WordTable note;
  ::lint::learn::NoteLearning out;
  out.vote = ::lint::learn::learn_into(text, note);
  std::vector<std::uint32_t> ids;
  intern(note, ids);
  out.ids = std::move(ids);
  return out;
}

namespace {

// The place plus one of the value `counts` holds, 0 when it holds none.
template <std::size_t N>
std::uint8_t voted(const std::array<std::uint64_t, N>& counts) {
  // The first non-zero place wins, so at most one value per kind survives: {0, 1, 0} gives 2, and
  // all zeros give 0 for no vote.
  for (std::size_t i = 0; i < N; ++i) {
    if (counts[i] != 0) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
}

// The inverse of `voted`: place 2 sets `counts[1]` to 1. Place 0, or one beyond the array, leaves
// the counts as they are.
template <std::size_t N>
void vote_for(std::array<std::uint64_t, N>& counts, unsigned place) {
  if (place != 0 && place <= N) counts[place - 1] = 1;
}

}  // namespace

::lint::style::Vote Lint::Learned::vote() const {
  ::lint::style::Vote v;
  // The style byte holds the list place in bits 0 and 1, the heading in bits 2 and 3 and the date
  // in bits 4 to 6. That leaves room for 3, 3 and 7 values; a further one needs a wider field here
  // and in `set_vote`.
  vote_for(v.list, style & 0x3u);
  vote_for(v.heading, (style >> 2) & 0x3u);
  vote_for(v.date, (style >> 4) & 0x7u);
  return v;
}

// List place 2, heading place 1 and date place 3 give 2 + 4 + 48 = 54, from which `vote` reads 2,
// 1 and 3 again.
void Lint::Learned::set_vote(const ::lint::style::Vote& v) {
  style = static_cast<std::uint8_t>(voted(v.list) | (voted(v.heading) << 2) | (voted(v.date) << 4));
}

// Adds or replaces the learning of one note; paths that are not Markdown are ignored.
void Lint::record(std::string_view path, ::lint::learn::NoteLearning&& learned) {
  if (!vault::session::is_markdown(path)) return;
  auto it = notes.find(path);
  if (it == notes.end()) {
    it = notes.emplace(std::string(path), Learned{}).first;
  } else {
    // The old words must leave the counts first, or a note saved twice would count as two notes
    // and make its own misspellings known.
    forget_words(path);
  }
  Learned& note = it->second;
  note.set_vote(learned.vote);
  if (learned.ids) {
    keep_words(note, *learned.ids);
  } else {
    // Looks up all words at once and interns only those still missing, with the hash the note's
    // table already holds.
    words.find_all(learned.words, ids_);
    for (std::uint32_t i = 0; i < learned.words.size(); ++i) {
      if (ids_[i] == ::lint::words::WordTable::kMissing) {
        ids_[i] = words.intern(learned.words[i], learned.words.hash_of(i)).first;
      }
    }
    keep_words(note, ids_);
  }
  total.reset();
  known_words.reset();
}

// Counts each id once for this note and stores the list as gaps between ascending ids, seven bits
// per byte with the high bit set on all but the last byte of a gap.
void Lint::keep_words(Learned& note, std::vector<std::uint32_t>& ids) {
  if (ids.empty()) return;
  // Ids from `record`'s own lookup follow the note's word order. The code below needs them
  // ascending: `back()` must be the highest, and a gap must not wrap below zero.
  if (!std::is_sorted(ids.begin(), ids.end())) ::lint::words::sort_distinct(ids, words.size(), marks_);
  // Sized from the ids: while an interner runs, `words` lacks its words.
  const std::size_t size = std::size_t{ids.back()} + 1;
  if (word_counts.size() < size) word_counts.resize(std::max(size, 2 * word_counts.size()), 0);
  for (std::uint32_t id : ids) ++word_counts[id];
  note.words_at = word_lists.size();
  // The buffer grows by a quarter at a time: it outlives the build that
  // fills it, and doubling would leave up to half of it unused.
  const std::size_t room = word_lists.size() + 5 * ids.size();
  if (room > word_lists.capacity()) word_lists.reserve(std::max(room, word_lists.size() + word_lists.size() / 4));
  // Room for the worst case, as the loop writes through a raw pointer: a 32-bit gap in groups of
  // seven bits takes at most five bytes. The unused rest is cut off after the loop.
  word_lists.resize(room);
  std::uint8_t* out = word_lists.data() + note.words_at;
  std::uint32_t last = 0;
  // Ids 3, 5 and 200 give the gaps 3, 2 and 195, stored as 03 02 C3 01: 195 does not fit seven
  // bits, so its low seven go first with the high bit set, then the remaining 1.
  for (std::uint32_t id : ids) {
    std::uint32_t gap = id - last;
    last = id;
    while (gap >= 0x80) {
      *out++ = static_cast<std::uint8_t>(gap | 0x80);
      gap >>= 7;
    }
    *out++ = static_cast<std::uint8_t>(gap);
  }
  const auto bytes = static_cast<std::size_t>(out - (word_lists.data() + note.words_at));
  word_lists.resize(note.words_at + bytes);
  note.words_bytes = static_cast<std::uint32_t>(bytes);
}

// Reads back what `keep_words` wrote and passes the ids on in ascending order. `f` must not change
// `word_lists`, because the loop holds pointers into it.
template <class F>
void Lint::each_word(const Learned& note, F&& f) const {
  const std::uint8_t* p = word_lists.data() + note.words_at;
  const std::uint8_t* const end = p + note.words_bytes;
  std::uint32_t id = 0;
  while (p < end) {
    std::uint32_t gap = 0;
    for (unsigned shift = 0;; shift += 7) {
      const std::uint8_t b = *p++;
      gap |= std::uint32_t{b & 0x7Fu} << shift;
      if (b < 0x80) break;
    }
    id += gap;
    f(id);
  }
}

std::vector<std::uint32_t> Lint::words_of(const Learned& note) const {
  std::vector<std::uint32_t> out;
  each_word(note, [&](std::uint32_t id) { out.push_back(id); });
  return out;
}

// Copies the runs still in use into a new buffer and moves each note's offset along. Offsets saved
// elsewhere before this call are no longer valid.
void Lint::compact_word_lists() {
  std::vector<std::uint8_t> kept;
  kept.reserve(word_lists.size() - unused_list_bytes);
  for (auto& [path, note] : notes) {
    // The old position has to be read before `words_at` is overwritten with the new one.
    const auto from = word_lists.begin() + static_cast<std::ptrdiff_t>(note.words_at);
    note.words_at = kept.size();
    kept.insert(kept.end(), from, from + note.words_bytes);
  }
  word_lists = std::move(kept);
  unused_list_bytes = 0;
}

// Takes the note's words out of the counts but leaves its entry in `notes`, so that `record` can
// fill it again. The bytes stay in the buffer and are only counted as unused.
void Lint::forget_words(std::string_view path) {
  auto it = notes.find(path);
  if (it == notes.end()) return;
  Learned& note = it->second;
  each_word(note, [&](std::uint32_t id) {
    if (word_counts[id] > 0) --word_counts[id];
  });
  unused_list_bytes += note.words_bytes;
  note.words_bytes = 0;
  note.words_at = 0;
  // Compacts when more than 64 KiB and more than half of the buffer are unused: 100 of 180 KiB
  // does it, 100 of 300 does not. The note's run must already have length 0 here, or it would be
  // copied along.
  if (unused_list_bytes > 64 * 1024 && 2 * unused_list_bytes > word_lists.size()) compact_word_lists();
}

// The words go first, since their run is found through the entry that is erased next. A dropped
// dismissal is only marked as changed; `lint_settle_state` writes it.
void Lint::forget(std::string_view path) {
  forget_words(path);
  if (auto it = notes.find(path); it != notes.end()) notes.erase(it);
  known_words.reset();
  if (auto it = dismissed.find(path); it != dismissed.end()) {
    dismissed.erase(it);
    dismissed_changed = true;
  }
  total.reset();
}

// Keys already stored under `to` are replaced, not merged.
void Lint::move_dismissed(std::string_view from, std::string_view to) {
  auto it = dismissed.find(from);
  if (it == dismissed.end()) return;
  auto keys = std::move(it->second);
  dismissed.erase(it);
  dismissed.insert_or_assign(std::string(to), std::move(keys));
  dismissed_changed = true;
}

// Returns false when there is nothing to move or the new path is not Markdown; the caller then has
// to drop or relearn the note.
bool Lint::move_learning(std::string_view from, std::string_view to) {
  auto it = notes.find(from);
  if (it == notes.end() || !vault::session::is_markdown(to)) return false;
  // Must come before the next step, which would otherwise erase the note itself as the old owner
  // of `to`.
  if (from == to) return true;
  if (auto old = notes.find(to); old != notes.end()) {
    forget_words(to);
    notes.erase(old);
    total.reset();
    known_words.reset();
  }
  // Only the key changes: the offset into `word_lists` stays valid, and the counts and votes stay
  // the same, so the caches need no reset here.
  auto node = notes.extract(notes.find(from));
  node.key() = std::string(to);
  notes.insert(std::move(node));
  return true;
}

// Ids and offsets have meaning only together with the tables they were built against, so all of
// these move as one. The dismissed issues are not taken from `built`.
void Lint::adopt_learning(Lint&& built) {
  notes = std::move(built.notes);
  words = std::move(built.words);
  word_counts = std::move(built.word_counts);
  word_lists = std::move(built.word_lists);
  unused_list_bytes = built.unused_list_bytes;
  total.reset();
  known_words.reset();
}

::lint::style::Vote Lint::vault_total() {
  if (!total) {
    ::lint::style::Vote sum;
    // A note adds at most one vote per kind, so a long note weighs no more than a short one.
    for (const auto& [path, note] : notes) sum.add(note.vote());
    total = sum;
  }
  return *total;
}

// Collects the words found in enough notes. The list is shared and constant: a check that holds it
// can finish with it even after the cache is reset.
std::shared_ptr<const ::lint::model::KnownWords> Lint::known() {
  if (!known_words) {
    std::vector<std::string> known;
    // Both limits are needed: `word_counts` grows ahead of the words, and it may also lack words
    // that no kept note uses.
    for (std::uint32_t id = 0; id < words.size() && id < word_counts.size(); ++id) {
      if (word_counts[id] >= kKnownFrom) known.emplace_back(words[id]);
    }
    known_words = std::make_shared<const ::lint::model::KnownWords>(std::move(known));
  }
  return known_words;
}

}  // namespace engine::lint
