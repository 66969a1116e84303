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
  // Open addressing on the hash's low bits. A slot holds, in `key`, the
  // hash's top three bytes, the text's length (up to 255) and the id + 1
  // (0 is empty), and in `bytes` the text's first eight bytes, zero-padded:
  // a probe for a text of at most eight bytes reads the one slot and
  // nothing else. The size is a power of two, at least twice the number of
  // terms.
  struct Slot {
    std::uint64_t key = 0;
    std::uint64_t bytes = 0;
  };
  std::vector<Slot> table;

  TermDict() : TermDict(256) {}
  explicit TermDict(std::size_t slots) : table(slots) {}

  std::size_t size() const { return hashes.size(); }
  std::string_view text(doc::TermId id) const {
    return std::string_view(chars).substr(offsets[id], offsets[id + 1] - offsets[id]);
  }
  std::optional<doc::TermId> find(std::string_view s, std::uint64_t h) const;

  // The slot a probe for `s` (whose hash is `h`) ends on: the term's, or,
  // when the dictionary lacks it, the empty slot that `add` files it in.
  // Inlined: the loading builders probe once per token.
  std::size_t probe(std::string_view s, std::uint64_t h) const {
    const std::size_t mask = table.size() - 1;
    const std::uint64_t tag = tag_of(s, h);
    const std::uint64_t head = head_bytes(s);
    const bool whole = s.size() <= 8;
    for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
      const Slot& e = table[slot];
      if (e.key == 0) return slot;
      if ((e.key & HIGH) == tag && e.bytes == head &&
          (whole || doc::same_text(text(static_cast<doc::TermId>(e.key - 1)), s)))
        return slot;
    }
  }
  bool holds(std::size_t slot) const { return table[slot].key != 0; }
  doc::TermId id_at(std::size_t slot) const { return static_cast<doc::TermId>(table[slot].key - 1); }
  // The id of `s` (whose hash is `h`), added when new.
  doc::TermId intern(std::string_view s, std::uint64_t h) {
    const std::size_t slot = probe(s, h);
    return holds(slot) ? id_at(slot) : add(slot, s, h);
  }
  // Room for `terms` terms of `text_bytes` bytes in all without growing.
  void reserve(std::size_t terms, std::size_t text_bytes);

  // Fetching ahead for probes of `hashes[0..n)` in their order, `ahead`
  // probes ahead: `prefetch_start` before the first probe, then
  // `prefetch_ahead(.., k)` before probe k. Three stages: the slot a hash
  // probes first, then the offsets of the term found there, then its
  // characters; the last two only for a term longer than its slot holds,
  // and each stage reads only what the stage before fetched.
  void prefetch_start(const std::uint64_t* hashes, std::size_t n, std::size_t ahead) const {
    for (std::size_t k = 0; k < n && k < ahead; ++k) prefetch_slot(hashes[k]);
  }
  void prefetch_ahead(const std::uint64_t* hashes, std::size_t n, std::size_t k, std::size_t ahead) const {
    if (k + ahead < n) prefetch_slot(hashes[k + ahead]);
    if (k + ahead / 2 < n) prefetch_offsets(hashes[k + ahead / 2]);
    if (k + ahead / 4 < n) prefetch_chars(hashes[k + ahead / 4]);
  }

 private:
  static constexpr std::uint64_t HIGH = 0xFFFFFFFF00000000ull;
  static constexpr std::uint64_t HASH_TOP = 0xFFFFFF0000000000ull;
  static std::uint64_t tag_of(std::string_view s, std::uint64_t h) {
    return (h & HASH_TOP) | (static_cast<std::uint64_t>(s.size() < 255 ? s.size() : 255) << 32);
  }
  // The first eight bytes of `s` (all of a shorter one, zeros after it).
  static std::uint64_t head_bytes(std::string_view s) {
    const char* p = s.data();
    const std::size_t n = s.size();
    if (n >= 8) return doc::detail::load8(p);
    if (n >= 4) return doc::detail::load4(p) | (doc::detail::load4(p + n - 4) << ((n - 4) * 8));
    if (n == 0) return 0;
    auto byte = [p](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (i * 8); };
    return byte(0) | byte(n / 2) | byte(n - 1);
  }
  static Slot slot_for(std::string_view s, std::uint64_t h, doc::TermId id) {
    return Slot{tag_of(s, h) | (static_cast<std::uint64_t>(id) + 1), head_bytes(s)};
  }
  // Files the new term `s` (whose hash is `h`) in the empty slot its probe
  // ended on, giving its id; the dictionary may grow, so earlier probes and
  // pointers into its arrays are stale after.
  doc::TermId add(std::size_t slot, std::string_view s, std::uint64_t h);
  void prefetch_slot(std::uint64_t h) const { __builtin_prefetch(&table[h & (table.size() - 1)]); }
  // Whether the term of a slot's `key` is longer than the slot holds.
  static bool long_term(std::uint64_t key) { return ((key >> 32) & 0xFF) > 8; }
  void prefetch_offsets(std::uint64_t h) const {
    const std::uint64_t v = table[h & (table.size() - 1)].key;
    if (v != 0 && long_term(v)) __builtin_prefetch(&offsets[static_cast<std::uint32_t>(v - 1)]);
  }
  void prefetch_chars(std::uint64_t h) const {
    const std::uint64_t v = table[h & (table.size() - 1)].key;
    if (v != 0 && long_term(v)) __builtin_prefetch(chars.data() + offsets[static_cast<std::uint32_t>(v - 1)]);
  }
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
