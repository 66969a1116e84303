#include "lint/words.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace lint::words {

namespace {

std::uint64_t slot_of(std::uint64_t hash, std::uint32_t id) { return (hash & 0xFFFFFFFF00000000u) | (std::uint64_t{id} + 1); }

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
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t high = hash & 0xFFFFFFFF00000000u;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return std::nullopt;
    const auto id = static_cast<std::uint32_t>(slot - 1);
    if ((slot & 0xFFFFFFFF00000000u) == high && same((*this)[id], word)) return id;
  }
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
    const std::uint64_t high = other.hashes_[i] & 0xFFFFFFFF00000000u;
    for (std::size_t k = other.hashes_[i] & mask;; k = (k + 1) & mask) {
      const std::uint64_t slot = slots_[k];
      if (slot == 0) break;
      if ((slot & 0xFFFFFFFF00000000u) == high) {
        ids[i] = static_cast<std::uint32_t>(slot - 1);
        __builtin_prefetch(&ends_[ids[i]]);
        break;
      }
    }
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
  slots_[at] = slot_of(hash, id);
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

void WordTable::grow() { rehash(slots_.empty() ? 256 : 2 * slots_.size()); }

void WordTable::rehash(std::size_t size) {
  if (ends_.empty()) {
    // In the room kept; with no words every slot is free.
    slots_.resize(size, 0);
    return;
  }
  std::vector<std::uint64_t> slots(size, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t id = 0; id < ends_.size(); ++id) {
    std::size_t i = hashes_[id] & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = slot_of(hashes_[id], id);
  }
  slots_ = std::move(slots);
}

}  // namespace lint::words
