#include "lint/words.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace lint::words {

namespace {

std::uint64_t slot_of(std::uint64_t hash, std::uint32_t id) { return (hash & 0xFFFFFFFF00000000u) | (std::uint64_t{id} + 1); }

template <class T>
T read(const char* p) {
  T x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// Words are short: a few loads beat calling memcmp. From four bytes on,
// the last load overlaps the ones before it instead of reading past the
// word.
[[gnu::always_inline]] inline bool same(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (read<std::uint64_t>(p + i) != read<std::uint64_t>(q + i)) return false;
    }
    return read<std::uint64_t>(p + n - 8) == read<std::uint64_t>(q + n - 8);
  }
  if (n >= 4) {
    return read<std::uint32_t>(p) == read<std::uint32_t>(q) && read<std::uint32_t>(p + n - 4) == read<std::uint32_t>(q + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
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

std::pair<std::uint32_t, bool> WordTable::intern(std::string_view word, std::uint64_t hash) {
  // At most two thirds full: a table of the vault's words is read by
  // every note, and at half full its slots took twice the cache.
  if (3 * (ends_.size() + 1) > 2 * slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t high = hash & 0xFFFFFFFF00000000u;
  std::size_t i = hash & mask;
  for (;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) break;
    const auto id = static_cast<std::uint32_t>(slot - 1);
    if ((slot & 0xFFFFFFFF00000000u) == high && same((*this)[id], word)) return {id, false};
  }
  const auto id = static_cast<std::uint32_t>(ends_.size());
  bytes_.append(word);
  ends_.push_back(bytes_.size());
  hashes_.push_back(hash);
  slots_[i] = slot_of(hash, id);
  return {id, true};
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
