// A set of words interned as dense ids (0, 1, 2, ... in the order added),
// their bytes in one buffer and found through an open-addressing table by
// hash. A table of a note's words moves between threads as a few
// allocations, and the hash it keeps for each word spares the receiver
// hashing the word again. Nothing here fails.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lint::words {

// A hash for maps keyed by strings that are looked up by string views.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class SharedWords;

// The slots of a table of keys found by hash: each holds the high half of
// its key's hash, then the key's place plus one; 0 when free. A power of
// two long and never full, so that every probe ends at a free slot.
struct HashSlots {
  static constexpr std::uint64_t kHigh = 0xFFFFFFFF00000000u;
  static std::uint64_t slot(std::uint64_t hash, std::uint32_t place) {
    return (hash & kHigh) | (std::uint64_t{place} + 1);
  }
  static std::uint32_t place(std::uint64_t slot) { return static_cast<std::uint32_t>(slot - 1); }
  // Walks the probe of `hash`: `found(place)` of the first place whose
  // slot has the hash's high half and that `is` takes for the key looked
  // up, else `free(at)` of the free slot the probe ends at.
  template <class Is, class Found, class Free>
  [[gnu::always_inline]] static auto probe(const std::vector<std::uint64_t>& slots, std::uint64_t hash, Is&& is,
                                           Found&& found, Free&& free) {
    const std::size_t mask = slots.size() - 1;
    const std::uint64_t high = hash & kHigh;
    std::size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
      const std::uint64_t s = slots[i];
      if (s == 0) break;
      if ((s & kHigh) == high && is(place(s))) return found(place(s));
    }
    return free(i);
  }
  // `place` into the free slot the probe of `hash` reaches first.
  static void put(std::vector<std::uint64_t>& slots, std::uint64_t hash, std::uint32_t place) {
    const auto at = probe(
        slots, hash, [](std::uint32_t) { return false; }, [](std::uint32_t) { return std::size_t{0}; },
        [](std::size_t free) { return free; });
    slots[at] = slot(hash, place);
  }
};

class WordTable {
 public:
  // A hash for the short strings words are: eight bytes at a time, the
  // last ones read overlapping, and mixed so that both the low bits (the
  // slot) and the high half (kept in the slot) vary with every byte.
  // `set_bits` are or-ed into every byte before it is mixed: the hash of
  // `word` with those bits set, read from `word` itself (an ASCII word of
  // letters, apostrophes and hyphens with 0x20 set is the word in lower
  // case).
  static std::uint64_t hash(std::string_view word, std::uint8_t set_bits = 0) {
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15u, k2 = 0xBF58476D1CE4E5B9u, k3 = 0x94D049BB133111EBu;
    const std::uint64_t set8 = 0x0101010101010101u * set_bits;
    const auto* p = reinterpret_cast<const unsigned char*>(word.data());
    std::size_t n = word.size();
    std::uint64_t h = k1 ^ n;
    const auto mix = [&](std::uint64_t x) {
      h = (h ^ x) * k2;
      h ^= h >> 31;
    };
    std::uint64_t last = 0;
    if (n > 8) {
      for (; n > 8; p += 8, n -= 8) mix(load<std::uint64_t>(p) | set8);
      last = load<std::uint64_t>(p + n - 8) | set8;
    } else if (n >= 4) {
      last = (load<std::uint32_t>(p) | (std::uint64_t{load<std::uint32_t>(p + n - 4)} << 32)) | set8;
    } else if (n > 0) {
      last = (p[0] | set_bits) | (std::uint64_t{static_cast<unsigned char>(p[n / 2] | set_bits)} << 8) |
             (std::uint64_t{static_cast<unsigned char>(p[n - 1] | set_bits)} << 16);
    }
    mix(last);
    h ^= h >> 30;
    h *= k2;
    h ^= h >> 27;
    h *= k3;
    h ^= h >> 31;
    return h;
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::uint32_t id) const {
    const std::size_t start = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(bytes_.data() + start, ends_[id] - start);
  }
  std::uint64_t hash_of(std::uint32_t id) const { return hashes_[id]; }

  std::optional<std::uint32_t> find(std::string_view word, std::uint64_t hash) const;
  std::optional<std::uint32_t> find(std::string_view word) const { return find(word, hash(word)); }
  // The id of each word of `other` here, `kMissing` for those this table
  // lacks, by the ids of `other`. The same answers as `find` of each; the
  // lookups go in stages, each starting the loads of the next for every
  // word, so that in a large table their cache misses overlap instead of
  // following each other.
  static constexpr std::uint32_t kMissing = UINT32_MAX;
  void find_all(const WordTable& other, std::vector<std::uint32_t>& ids) const;
  bool contains(std::string_view word) const { return find(word).has_value(); }

  // The id of `word`, which `hash` must be the hash of; true when the word
  // was added. Inline: a note's words are interned one at a time, most
  // found at the first slot they look at.
  std::pair<std::uint32_t, bool> intern(std::string_view word, std::uint64_t hash) {
    if (slots_.empty()) return {add(word, hash), true};
    // The walk of `HashSlots::probe` written out: here, in the learning's
    // inner loop, the shared walk took a few instructions more a word.
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t high = hash & HashSlots::kHigh;
    std::size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) break;
      const std::uint32_t id = HashSlots::place(slot);
      if ((slot & HashSlots::kHigh) == high && same((*this)[id], word)) return {id, false};
    }
    return {add(word, hash, i), true};
  }
  std::pair<std::uint32_t, bool> intern(std::string_view word) { return intern(word, hash(word)); }

  // Room for `words` words of eight bytes without growing.
  void reserve(std::size_t words);
  // No words, keeping the room of a table of ordinary size for the next.
  void clear();

  // Bytes held, for measuring.
  std::size_t memory() const {
    return bytes_.capacity() + ends_.capacity() * sizeof(std::size_t) + hashes_.capacity() * sizeof(std::uint64_t) +
           slots_.capacity() * sizeof(std::uint64_t);
  }

 private:
  friend class SharedWords;

  template <class T>
  static T load(const unsigned char* p) {
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
  }
  template <class T>
  static T load(const char* p) {
    return load<T>(reinterpret_cast<const unsigned char*>(p));
  }
  // Words are short: a few loads beat calling memcmp. From four bytes on,
  // the last load overlaps the ones before it instead of reading past the
  // word.
  [[gnu::always_inline]] static bool same(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8) {
      for (std::size_t i = 0; i + 8 < n; i += 8) {
        if (load<std::uint64_t>(p + i) != load<std::uint64_t>(q + i)) return false;
      }
      return load<std::uint64_t>(p + n - 8) == load<std::uint64_t>(q + n - 8);
    }
    if (n >= 4) {
      return load<std::uint32_t>(p) == load<std::uint32_t>(q) &&
             load<std::uint32_t>(p + n - 4) == load<std::uint32_t>(q + n - 4);
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] != q[i]) return false;
    }
    return true;
  }
  // Adds `word`, which is not here, into the free slot `at` its probe
  // reached (none when the table has no slots), first growing the table
  // when it is full; its id.
  std::uint32_t add(std::string_view word, std::uint64_t hash, std::size_t at = SIZE_MAX);
  void grow();
  void rehash(std::size_t slots);  // a power of two, more than 3/2 of the words

  std::string bytes_;
  std::vector<std::size_t> ends_;     // word i ends at ends_[i] in bytes_
  std::vector<std::uint64_t> hashes_;  // by id
  // `HashSlots` of the ids, at most two thirds full.
  std::vector<std::uint64_t> slots_;
};

// Words that many threads look up while any of them adds new ones, with
// dense ids from `first_id` in the order added: a lookup takes no lock and
// finds every word whose addition ended before it began; additions take
// turns. Kept apart from a `WordTable`, which the threads read meanwhile
// unchanged, and appended to it at the end. A word's bytes and a slot,
// once written, stay where they are while the set lives: a larger table of
// slots is published whole and the smaller ones are kept for the lookups
// still reading them.
class SharedWords {
 public:
  explicit SharedWords(std::uint32_t first_id) : first_id_(first_id) {}
  SharedWords(const SharedWords&) = delete;
  SharedWords& operator=(const SharedWords&) = delete;

  // Gives each word of `note` whose id is `WordTable::kMissing` in `ids`
  // its id here, when it has one; true when some word still has none.
  bool find_missing(const WordTable& note, std::vector<std::uint32_t>& ids) const;
  // Adds the words of `note` that still have no id (none of them may be
  // in the table appended to at the end) and gives them their ids; every
  // id given so far is below the one returned.
  std::uint32_t add_missing(const WordTable& note, std::vector<std::uint32_t>& ids);
  // Appends the words added, in the order of their ids, to `table`, which
  // holds the `first_id` words before them.
  void append_to(WordTable& table) const;

 private:
  // The word's length in four bytes, then its bytes.
  static std::string_view word_at(const char* p) {
    std::uint32_t n;
    std::memcpy(&n, p, sizeof n);
    return std::string_view(p + sizeof n, n);
  }

  struct Slot {
    // As a `WordTable` slot: the high half of the hash, then the place of
    // the word in `added_` plus one; 0 while free. Stored last.
    std::atomic<std::uint64_t> key{0};
    const char* word = nullptr;
  };
  struct Slots {
    std::size_t mask = 0;
    std::unique_ptr<Slot[]> at;
  };
  struct Added {
    const char* word;
    std::uint64_t hash;
  };

  // Under `mutex_`: the place in `added_` of `word`, or `added_.size()`.
  std::size_t find_added(std::string_view word, std::uint64_t hash) const;
  void add(std::string_view word, std::uint64_t hash);
  void grow();

  const std::uint32_t first_id_;
  std::atomic<const Slots*> slots_{nullptr};
  std::mutex mutex_;
  // Under `mutex_`: the words by id less `first_id_`, every table of
  // slots made (the last one current) and the buffers the words are in.
  std::vector<Added> added_;
  std::vector<std::unique_ptr<Slots>> tables_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

// Distinct ids, each below `size`, into ascending order: read off a bit
// per id in `marks` (clear before and after; grown as needed) while that
// costs a few reads per id, else sorted. `marked` says the bits of `ids`
// are already set.
void sort_distinct(std::vector<std::uint32_t>& ids, std::size_t size, std::vector<std::uint64_t>& marks,
                   bool marked = false);

}  // namespace lint::words
