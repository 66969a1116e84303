#include "lint/words.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace lint::words {

namespace {

// `word` to `to`, with a few loads and stores for a short word instead of
// a call of memcpy; as `same` reads, from four bytes on the last store
// overlaps the ones before it.
void copy_short(char* to, std::string_view word) {
  const char* from = word.data();
  const std::size_t n = word.size();
  const auto move = [&]<class T>(std::size_t at, T) {
    T x;
    std::memcpy(&x, from + at, sizeof x);
    std::memcpy(to + at, &x, sizeof x);
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) move(i, std::uint64_t{});
    move(n - 8, std::uint64_t{});
  } else if (n >= 4) {
    move(0, std::uint32_t{});
    move(n - 4, std::uint32_t{});
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace

std::optional<std::uint32_t> WordTable::find(std::string_view word, std::uint64_t hash) const {
  if (slots_.empty()) return std::nullopt;
  return HashSlots::probe(
      slots_, hash, [&](std::uint32_t id) { return same((*this)[id], word); },
      [](std::uint32_t id) { return std::optional<std::uint32_t>(id); },
      [](std::size_t) { return std::optional<std::uint32_t>(); });
}

void WordTable::find_all(const WordTable& other, std::vector<std::uint32_t>& ids) const {
  const std::size_t n = other.size();
  ids.assign(n, kMissing);
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t i = 0; i < n; ++i) __builtin_prefetch(&slots_[other.hashes_[i] & mask]);
  // The first word whose hash looks the same is almost always the word:
  // its end and then its bytes are loaded for all words before any is
  // compared.
  for (std::uint32_t i = 0; i < n; ++i) {
    HashSlots::probe(
        slots_, other.hashes_[i], [](std::uint32_t) { return true; },
        [&](std::uint32_t id) {
          ids[i] = id;
          __builtin_prefetch(&ends_[id]);
        },
        [](std::size_t) {});
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    if (ids[i] != kMissing) __builtin_prefetch(bytes_.data() + (ids[i] == 0 ? 0 : ends_[ids[i] - 1]));
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    if (ids[i] == kMissing || same((*this)[ids[i]], other[i])) continue;
    const auto id = find(other[i], other.hashes_[i]);
    ids[i] = id ? *id : kMissing;
  }
}

std::uint32_t WordTable::add(std::string_view word, std::uint64_t hash, std::size_t at) {
  // At most two thirds full: a table of the vault's words is read by
  // every note, and at half full its slots took twice the cache.
  if (at == SIZE_MAX || 3 * (ends_.size() + 1) > 2 * slots_.size()) {
    grow();
    const std::size_t mask = slots_.size() - 1;
    for (at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
    }
  }
  const auto id = static_cast<std::uint32_t>(ends_.size());
  const std::size_t start = bytes_.size();
  if (std::less_equal<>{}(bytes_.data(), word.data()) && std::less<>{}(word.data(), bytes_.data() + start)) {
    bytes_.append(word);  // a part of this table's own bytes, which growing may move
  } else {
    // Grown as `append` grows it: resizing to the exact size would keep
    // only that as the room.
    if (bytes_.capacity() - start < word.size()) bytes_.reserve(std::max(2 * bytes_.capacity(), start + word.size()));
    bytes_.resize_and_overwrite(start + word.size(), [&](char* p, std::size_t size) {
      copy_short(p + start, word);
      return size;
    });
  }
  ends_.push_back(bytes_.size());
  hashes_.push_back(hash);
  slots_[at] = HashSlots::slot(hash, id);
  return id;
}

void WordTable::reserve(std::size_t words) {
  bytes_.reserve(8 * words);
  ends_.reserve(words);
  hashes_.reserve(words);
  std::size_t slots = slots_.empty() ? 256 : slots_.size();
  while (slots < 2 * words) slots *= 2;
  if (slots > slots_.size()) rehash(slots);
}

void sort_distinct(std::vector<std::uint32_t>& ids, std::size_t size, std::vector<std::uint64_t>& marks, bool marked) {
  if (ids.empty()) return;
  const std::size_t words = (size + 63) / 64;
  if (words > 8 * ids.size()) {
    if (marked) {
      for (std::uint32_t id : ids) marks[id / 64] = 0;
    }
    std::sort(ids.begin(), ids.end());
    return;
  }
  if (marks.size() < words) marks.resize(words, 0);
  std::uint32_t highest = 0;
  for (std::uint32_t id : ids) {
    if (!marked) marks[id / 64] |= std::uint64_t{1} << (id % 64);
    highest = std::max(highest, id);
  }
  std::size_t n = 0;
  for (std::size_t m = 0; n < ids.size() && m <= highest / 64; ++m) {
    for (std::uint64_t bits = marks[m]; bits != 0; bits &= bits - 1) {
      ids[n++] = static_cast<std::uint32_t>(64 * m + static_cast<std::size_t>(std::countr_zero(bits)));
    }
    marks[m] = 0;
  }
}

void WordTable::clear() {
  // A table that grew for a very large note gives its room back.
  constexpr std::size_t kKeptSlots = std::size_t{1} << 14;
  if (slots_.capacity() > kKeptSlots) {
    *this = WordTable();
    return;
  }
  bytes_.clear();
  ends_.clear();
  hashes_.clear();
  // No slots until the next words: `reserve` or the first `intern` lays
  // out as many as they need in the room kept, so a small note after a
  // large one neither clears nor spreads over the large one's slots.
  slots_.clear();
}

bool SharedWords::find_missing(const WordTable& note, std::vector<std::uint32_t>& ids) const {
  const Slots* table = slots_.load(std::memory_order_acquire);
  if (table == nullptr) return std::find(ids.begin(), ids.end(), WordTable::kMissing) != ids.end();
  const std::size_t mask = table->mask;
  const Slot* slots = table->at.get();
  const auto n = static_cast<std::uint32_t>(note.size());
  // As `WordTable::find_all`, in stages that each start the loads of the
  // next for every word: the slots, then the bytes of the first word in
  // each probe whose hash looks the same, which is almost always the word.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (ids[i] == WordTable::kMissing) __builtin_prefetch(&slots[note.hashes_[i] & mask]);
  }
  thread_local std::vector<std::size_t> first;  // by word: the slot of its likely match, or SIZE_MAX
  first.assign(n, SIZE_MAX);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (ids[i] != WordTable::kMissing) continue;
    const std::uint64_t high = note.hashes_[i] & HashSlots::kHigh;
    for (std::size_t k = note.hashes_[i] & mask;; k = (k + 1) & mask) {
      const std::uint64_t key = slots[k].key.load(std::memory_order_acquire);
      if (key == 0) break;
      if ((key & HashSlots::kHigh) == high) {
        first[i] = k;
        __builtin_prefetch(slots[k].word);
        break;
      }
    }
  }
  bool missing = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (first[i] == SIZE_MAX) {
      missing = missing || ids[i] == WordTable::kMissing;
      continue;
    }
    const std::uint64_t high = note.hashes_[i] & HashSlots::kHigh;
    const std::string_view word = note[i];
    for (std::size_t k = first[i];; k = (k + 1) & mask) {
      const std::uint64_t key = slots[k].key.load(std::memory_order_acquire);
      if (key == 0) break;
      if ((key & HashSlots::kHigh) == high && WordTable::same(word_at(slots[k].word), word)) {
        ids[i] = first_id_ + static_cast<std::uint32_t>(key - 1);
        break;
      }
    }
    missing = missing || ids[i] == WordTable::kMissing;
  }
  return missing;
}

std::uint32_t SharedWords::add_missing(const WordTable& note, std::vector<std::uint32_t>& ids) {
  const std::lock_guard hold(mutex_);
  for (std::uint32_t i = 0; i < note.size(); ++i) {
    if (ids[i] != WordTable::kMissing) continue;
    // Another thread may have added it since it was looked up.
    const std::size_t at = find_added(note[i], note.hashes_[i]);
    if (at == added_.size()) add(note[i], note.hashes_[i]);
    ids[i] = first_id_ + static_cast<std::uint32_t>(at);
  }
  return first_id_ + static_cast<std::uint32_t>(added_.size());
}

void SharedWords::append_to(WordTable& table) const {
  for (const Added& a : added_) table.intern(word_at(a.word), a.hash);
}

std::size_t SharedWords::find_added(std::string_view word, std::uint64_t hash) const {
  if (tables_.empty()) return added_.size();
  const Slots& table = *tables_.back();
  const std::uint64_t high = hash & HashSlots::kHigh;
  for (std::size_t k = hash & table.mask;; k = (k + 1) & table.mask) {
    const std::uint64_t key = table.at[k].key.load(std::memory_order_relaxed);
    if (key == 0) return added_.size();
    if ((key & HashSlots::kHigh) == high && WordTable::same(word_at(table.at[k].word), word)) return key - 1;
  }
}

void SharedWords::add(std::string_view word, std::uint64_t hash) {
  if (tables_.empty() || 3 * (added_.size() + 1) > 2 * (tables_.back()->mask + 1)) grow();
  constexpr std::size_t kChunk = 64 * 1024;
  const std::size_t bytes = sizeof(std::uint32_t) + word.size();
  if (left_ < bytes) {
    const std::size_t size = std::max(kChunk, bytes);
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = chunks_.back().get();
    left_ = size;
  }
  const auto n = static_cast<std::uint32_t>(word.size());
  std::memcpy(free_, &n, sizeof n);
  std::memcpy(free_ + sizeof n, word.data(), word.size());
  const char* at = free_;
  free_ += bytes;
  left_ -= bytes;
  added_.push_back({at, hash});
  Slots& table = *tables_.back();
  std::size_t k = hash & table.mask;
  while (table.at[k].key.load(std::memory_order_relaxed) != 0) k = (k + 1) & table.mask;
  table.at[k].word = at;
  // The word is written before a lookup can see its slot taken.
  table.at[k].key.store(HashSlots::slot(hash, static_cast<std::uint32_t>(added_.size() - 1)),
                        std::memory_order_release);
}

void SharedWords::grow() {
  auto table = std::make_unique<Slots>();
  const std::size_t size = tables_.empty() ? 256 : 2 * (tables_.back()->mask + 1);
  table->mask = size - 1;
  table->at = std::make_unique<Slot[]>(size);
  for (std::size_t i = 0; i < added_.size(); ++i) {
    std::size_t k = added_[i].hash & table->mask;
    while (table->at[k].key.load(std::memory_order_relaxed) != 0) k = (k + 1) & table->mask;
    table->at[k].word = added_[i].word;
    table->at[k].key.store(HashSlots::slot(added_[i].hash, static_cast<std::uint32_t>(i)), std::memory_order_relaxed);
  }
  tables_.push_back(std::move(table));
  // Published whole: its slots are written before a lookup can reach them.
  slots_.store(tables_.back().get(), std::memory_order_release);
}

void WordTable::grow() { rehash(slots_.empty() ? 256 : 2 * slots_.size()); }

void WordTable::rehash(std::size_t size) {
  if (ends_.empty()) {
    // In the room kept; with no words every slot is free.
    slots_.resize(size, 0);
    return;
  }
  std::vector<std::uint64_t> slots(size, 0);
  for (std::uint32_t id = 0; id < ends_.size(); ++id) HashSlots::put(slots, hashes_[id], id);
  slots_ = std::move(slots);
}

}  // namespace lint::words
