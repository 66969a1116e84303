// Term dictionaries of the search index: term texts numbered densely in the
// order they were first added, found by their seeded hash (`doc::hash_bytes`).
//
// `TermDict` is the index's own dictionary (and the loader's merge tables).
// `Vocabulary` is what one thread keeps while a vault loads: the terms of
// every document it built, each with the place it was first met, so that the
// documents it builds carry the thread's ids and no texts of their own, and
// the index's ids are given out once, when the load finishes. Neither is
// thread-safe; ids are 32 bits, texts at most 4 GiB in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/search/doc.hpp"

namespace vt::index::search {

struct TermDict {
  std::string chars;
  std::vector<std::uint32_t> offsets{0};
  std::vector<std::uint64_t> hashes;
  // Open addressing on the hash's low bits; an entry holds the hash's high
  // half and the id + 1 (0 is empty), so a probe reads one word. The size
  // is a power of two, at least twice the number of terms.
  std::vector<std::uint64_t> table;

  TermDict() : TermDict(256) {}
  explicit TermDict(std::size_t slots) : table(slots, 0) {}

  std::size_t size() const { return hashes.size(); }
  std::string_view text(doc::TermId id) const {
    return std::string_view(chars).substr(offsets[id], offsets[id + 1] - offsets[id]);
  }
  std::optional<doc::TermId> find(std::string_view s, std::uint64_t h) const;
  // The id of `s` (whose hash is `h`), added when new. Inlined: the loading
  // builders call it once per token.
  doc::TermId intern(std::string_view s, std::uint64_t h) {
    const std::size_t mask = table.size() - 1;
    const std::uint64_t tag = h & HIGH;
    std::size_t slot = h & mask;
    for (;; slot = (slot + 1) & mask) {
      const std::uint64_t v = table[slot];
      if (v == 0) return add(slot, s, h);
      if ((v & HIGH) == tag) {
        const auto id = static_cast<doc::TermId>(v - 1);
        if (doc::same_text(text(id), s)) return id;
      }
    }
  }
  // Room for `terms` terms of `text_bytes` bytes in all without growing.
  void reserve(std::size_t terms, std::size_t text_bytes);
  // Fetching ahead for `intern`: the slot a hash probes first, then the
  // offsets of the term found there, then its characters; each stage reads
  // only what the stage before fetched.
  void prefetch(std::uint64_t h) const { __builtin_prefetch(&table[h & (table.size() - 1)]); }
  void prefetch_offsets(std::uint64_t h) const {
    const std::uint64_t v = table[h & (table.size() - 1)];
    if (v != 0) __builtin_prefetch(&offsets[static_cast<std::uint32_t>(v - 1)]);
  }
  void prefetch_chars(std::uint64_t h) const {
    const std::uint64_t v = table[h & (table.size() - 1)];
    if (v != 0) __builtin_prefetch(chars.data() + offsets[static_cast<std::uint32_t>(v - 1)]);
  }

 private:
  static constexpr std::uint64_t HIGH = 0xFFFFFFFF00000000ull;
  // Files a new term in the empty `slot` its probe ended on.
  doc::TermId add(std::size_t slot, std::string_view s, std::uint64_t h);
  void rehash(std::size_t slots);
};

struct Vocabulary {
  TermDict dict;
  // By id: where the term was first met, (sequence number << 32) | its
  // index among the terms of that document, in the order they came.
  std::vector<std::uint64_t> first;
  // Put into the high bits of every id a document built here carries.
  std::uint32_t tag = 0;
  // The sequence number of the document being built (its place in the
  // load), and whether every document so far came after the one before it
  // (then a term's first place is where it was added).
  std::uint32_t seq = 0;
  bool ascending = true;
};

}  // namespace vt::index::search
