// A hash map from texts to values, for the note index's lookup maps: open
// addressing with linear probing over one array of slots, the entries in
// one vector beside it. The caller gives each key's hash (a 64-bit hash of
// the key, the same for the same key), so a key hashed once can be probed in
// several maps, and a map filled on a thread of its own needs no rehashing.
//
// A slot holds the upper half of its key's hash and the entry's place, so a
// probe compares keys only on a matching half. Erasing moves the last entry
// into the freed place, so pointers to values hold only until the map
// changes, and the entries come in no particular order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::index::lookup {

// `K` is the entries' key: a text of their own, or a view of a text the
// caller keeps for as long as the entry lives (and points elsewhere, with
// `entry`, before that text goes).
template <class V, class K = std::string>
class KeyMap {
 public:
  struct Entry {
    K key;
    V value{};
    std::uint64_t hash = 0;
  };

  V* find(std::string_view key, std::uint64_t hash) {
    const std::size_t s = slot_of(key, hash);
    return s == npos ? nullptr : &entries_[place(slots_[s])].value;
  }
  const V* find(std::string_view key, std::uint64_t hash) const {
    const std::size_t s = slot_of(key, hash);
    return s == npos ? nullptr : &entries_[place(slots_[s])].value;
  }

  // The value of `key`, made with `make()` (moved in) when the key is new.
  // The entry of `key`, whose key may be pointed at another text of the
  // same bytes.
  Entry* entry(std::string_view key, std::uint64_t hash) {
    const std::size_t s = slot_of(key, hash);
    return s == npos ? nullptr : &entries_[place(slots_[s])];
  }

  template <class Make>
  V& get_or(K&& key, std::uint64_t hash, Make&& make) {
    if (V* found = find(key, hash)) return *found;
    return insert_new(std::move(key), hash, make());
  }
  V& get(std::string_view key, std::uint64_t hash) {
    if (V* found = find(key, hash)) return *found;
    return insert_new(K(key), hash, V{});
  }
  // The place among the entries of `key`'s entry, made with `make()` when
  // the key is new (the next place); a place holds until an entry is
  // erased.
  template <class Make>
  std::size_t place_or(std::string_view key, std::uint64_t hash, Make&& make) {
    if (const std::size_t s = slot_of(key, hash); s != npos) return place(slots_[s]);
    insert_new(K(key), hash, make());
    return entries_.size() - 1;
  }
  V& at(std::size_t place) { return entries_[place].value; }

  void erase(std::string_view key, std::uint64_t hash) {
    const std::size_t s = slot_of(key, hash);
    if (s == npos) return;
    const std::size_t at = place(slots_[s]);
    free_slot(s);
    const std::size_t last = entries_.size() - 1;
    if (at != last) {
      // The last entry moves into the freed place; its slot follows.
      std::size_t t = entries_[last].hash & mask_;
      while (place(slots_[t]) != last) t = (t + 1) & mask_;
      slots_[t] = tagged(entries_[last].hash, at);
      entries_[at] = std::move(entries_[last]);
    }
    entries_.pop_back();
  }

  // Room for `more` entries besides those held, so that adding them grows
  // nothing.
  void reserve(std::size_t more) {
    const std::size_t wanted = entries_.size() + more;
    entries_.reserve(wanted);
    std::size_t size = slots_.empty() ? 16 : slots_.size();
    while (wanted * 2 > size) size *= 2;
    if (size != slots_.size()) rehash(size);
  }

  // Gives back the entries' room beyond those held.
  void shrink_to_fit() { entries_.shrink_to_fit(); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static std::uint64_t tagged(std::uint64_t hash, std::size_t at) {
    return (hash & 0xFFFFFFFF00000000ull) | (static_cast<std::uint64_t>(at) + 1);
  }
  static std::size_t place(std::uint64_t slot) { return static_cast<std::size_t>((slot & 0xFFFFFFFFull) - 1); }

  std::size_t slot_of(std::string_view key, std::uint64_t hash) const {
    if (slots_.empty()) return npos;
    const std::uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    for (std::size_t s = hash & mask_;; s = (s + 1) & mask_) {
      const std::uint64_t slot = slots_[s];
      if (slot == 0) return npos;
      if ((slot & 0xFFFFFFFF00000000ull) == tag && entries_[place(slot)].key == key) return s;
    }
  }

  V& insert_new(K&& key, std::uint64_t hash, V&& value) {
    // At most half the slots are used, so every probe ends at an empty one.
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t at = entries_.size();
    entries_.push_back(Entry{std::move(key), std::move(value), hash});
    std::size_t s = hash & mask_;
    while (slots_[s] != 0) s = (s + 1) & mask_;
    slots_[s] = tagged(hash, at);
    return entries_.back().value;
  }

  void grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }

  void rehash(std::size_t size) {
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      std::size_t s = entries_[at].hash & mask_;
      while (slots_[s] != 0) s = (s + 1) & mask_;
      slots_[s] = tagged(entries_[at].hash, at);
    }
  }

  // Empties slot `s`, moving later slots of the same run back so that every
  // key stays reachable from its home slot.
  void free_slot(std::size_t s) {
    std::size_t hole = s;
    for (std::size_t k = (hole + 1) & mask_; slots_[k] != 0; k = (k + 1) & mask_) {
      const std::size_t home = entries_[place(slots_[k])].hash & mask_;
      // The slot stays when its home lies cyclically in (hole, k].
      const bool stays = hole < k ? (home > hole && home <= k) : (home > hole || home <= k);
      if (!stays) {
        slots_[hole] = slots_[k];
        hole = k;
      }
    }
    slots_[hole] = 0;
  }

  std::vector<Entry> entries_;
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
};

}  // namespace vt::index::lookup
