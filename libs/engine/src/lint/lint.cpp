#include "engine/lint/lint.hpp"

#include <algorithm>
#include <bit>

#include "engine/vault/session.hpp"

namespace engine::lint {

namespace {

// A word known to two notes or more passes the spelling rule.
constexpr std::uint32_t kKnownFrom = 2;

}  // namespace

void ParallelInterner::intern(::lint::learn::NoteLearning& learned) {
  const ::lint::words::WordTable& note = learned.words;
  std::vector<std::uint32_t> ids;
  {
    // After the first notes almost every word is known: looking them up
    // is shared, only new words wait for each other.
    const std::shared_lock lock(mutex_);
    words_.find_all(note, ids);
  }
  if (std::find(ids.begin(), ids.end(), ::lint::words::WordTable::kMissing) != ids.end()) {
    const std::unique_lock lock(mutex_);
    for (std::uint32_t i = 0; i < note.size(); ++i) {
      if (ids[i] == ::lint::words::WordTable::kMissing) ids[i] = words_.intern(note[i], note.hash_of(i)).first;
    }
  }
  // In the order they are kept: the merge then only codes them.
  std::sort(ids.begin(), ids.end());
  learned.ids = std::move(ids);
  learned.words = {};
}

void Lint::record(std::string_view path, ::lint::learn::NoteLearning&& learned) {
  if (!vault::session::is_markdown(path)) return;
  auto it = notes.find(path);
  if (it == notes.end()) {
    it = notes.emplace(std::string(path), Learned{}).first;
  } else {
    forget_words(path);
  }
  Learned& note = it->second;
  note.vote = learned.vote;
  if (learned.ids) {
    keep_words(note, *learned.ids);
  } else {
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

void Lint::sort_ids(std::vector<std::uint32_t>& ids) {
  // Through a bit per word of the vault while that costs at most a few
  // reads per id, else by sorting.
  const std::size_t marks = (words.size() + 63) / 64;
  if (marks > 8 * ids.size()) {
    std::sort(ids.begin(), ids.end());
    return;
  }
  if (marks_.size() < marks) marks_.resize(std::max(marks, 2 * marks_.size()), 0);
  std::uint32_t highest = 0;
  for (std::uint32_t id : ids) {
    marks_[id / 64] |= std::uint64_t{1} << (id % 64);
    highest = std::max(highest, id);
  }
  std::size_t n = 0;
  for (std::size_t m = 0; m <= highest / 64; ++m) {
    for (std::uint64_t bits = marks_[m]; bits != 0; bits &= bits - 1) {
      ids[n++] = static_cast<std::uint32_t>(64 * m + static_cast<std::size_t>(std::countr_zero(bits)));
    }
    marks_[m] = 0;
  }
}

void Lint::keep_words(Learned& note, std::vector<std::uint32_t>& ids) {
  if (ids.empty()) return;
  if (word_counts.size() < words.size()) word_counts.resize(std::max(words.size(), 2 * word_counts.size()), 0);
  for (std::uint32_t id : ids) ++word_counts[id];
  if (!std::is_sorted(ids.begin(), ids.end())) sort_ids(ids);
  note.words_at = word_lists.size();
  word_lists.resize(word_lists.size() + 5 * ids.size());
  std::uint8_t* out = word_lists.data() + note.words_at;
  std::uint32_t last = 0;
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

void Lint::compact_word_lists() {
  std::vector<std::uint8_t> kept;
  kept.reserve(word_lists.size() - unused_list_bytes);
  for (auto& [path, note] : notes) {
    const auto from = word_lists.begin() + static_cast<std::ptrdiff_t>(note.words_at);
    note.words_at = kept.size();
    kept.insert(kept.end(), from, from + note.words_bytes);
  }
  word_lists = std::move(kept);
  unused_list_bytes = 0;
}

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
  if (unused_list_bytes > 64 * 1024 && 2 * unused_list_bytes > word_lists.size()) compact_word_lists();
}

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

void Lint::move_dismissed(std::string_view from, std::string_view to) {
  auto it = dismissed.find(from);
  if (it == dismissed.end()) return;
  auto keys = std::move(it->second);
  dismissed.erase(it);
  dismissed.insert_or_assign(std::string(to), std::move(keys));
  dismissed_changed = true;
}

bool Lint::move_learning(std::string_view from, std::string_view to) {
  auto it = notes.find(from);
  if (it == notes.end() || !vault::session::is_markdown(to)) return false;
  if (from == to) return true;
  if (auto old = notes.find(to); old != notes.end()) {
    forget_words(to);
    notes.erase(old);
    total.reset();
    known_words.reset();
  }
  auto node = notes.extract(notes.find(from));
  node.key() = std::string(to);
  notes.insert(std::move(node));
  return true;
}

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
    for (const auto& [path, note] : notes) sum.add(note.vote);
    total = sum;
  }
  return *total;
}

std::shared_ptr<const ::lint::model::KnownWords> Lint::known() {
  if (!known_words) {
    std::vector<std::string> known;
    for (std::uint32_t id = 0; id < words.size() && id < word_counts.size(); ++id) {
      if (word_counts[id] >= kKnownFrom) known.emplace_back(words[id]);
    }
    known_words = std::make_shared<const ::lint::model::KnownWords>(std::move(known));
  }
  return known_words;
}

}  // namespace engine::lint
