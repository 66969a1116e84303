// A set of words interned as dense ids (0, 1, 2, ... in the order added),
// their bytes in one buffer and found through an open-addressing table by
// hash. A table of a note's words moves between threads as a few
// allocations, and the hash it keeps for each word spares the receiver
// hashing the word again. Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

class WordTable {
 public:
  static std::uint64_t hash(std::string_view word) { return std::hash<std::string_view>{}(word); }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::uint32_t id) const {
    const std::size_t start = id == 0 ? 0 : ends_[id - 1];
    return std::string_view(bytes_).substr(start, ends_[id] - start);
  }
  std::uint64_t hash_of(std::uint32_t id) const { return hashes_[id]; }

  std::optional<std::uint32_t> find(std::string_view word, std::uint64_t hash) const;
  // Starts loading where `find` of a word of `hash` looks first, so that
  // many lookups in a large table wait for memory together.
  void prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  std::optional<std::uint32_t> find(std::string_view word) const { return find(word, hash(word)); }
  bool contains(std::string_view word) const { return find(word).has_value(); }

  // The id of `word`, which `hash` must be the hash of; true when the word
  // was added.
  std::pair<std::uint32_t, bool> intern(std::string_view word, std::uint64_t hash);
  std::pair<std::uint32_t, bool> intern(std::string_view word) { return intern(word, hash(word)); }

  // Bytes held, for measuring.
  std::size_t memory() const {
    return bytes_.capacity() + ends_.capacity() * sizeof(std::size_t) + hashes_.capacity() * sizeof(std::uint64_t) +
           slots_.capacity() * sizeof(std::uint64_t);
  }

 private:
  void grow();

  std::string bytes_;
  std::vector<std::size_t> ends_;     // word i ends at ends_[i] in bytes_
  std::vector<std::uint64_t> hashes_;  // by id
  // The high half of the hash, then id + 1; 0 when free. A power of two
  // long, at most half full.
  std::vector<std::uint64_t> slots_;
};

}  // namespace lint::words
