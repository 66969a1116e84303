#include "knowledge/lexicon.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace knowledge {

namespace {

constexpr std::uint32_t kEmpty = UINT32_MAX;
constexpr std::size_t kFirstBlock = 1024;
constexpr std::size_t kLargestBlock = 65536;

std::uint64_t hash_of(std::string_view s) { return std::hash<std::string_view>{}(s); }

// A term as a table slot holds it: one of up to eleven bytes in two
// numbers, its length in the top byte of the second (so a slot's term is
// matched without reading its text); a longer one by its hash, with 0xff
// there, and matched against its text.
struct SlotKey {
  std::uint64_t head = 0;
  std::uint32_t tail = 0;
  bool inline_text = false;
};

constexpr std::size_t kInlineBytes = 11;

SlotKey slot_key(std::string_view term, std::uint64_t h) {
  SlotKey k;
  if (term.size() <= kInlineBytes) {
    unsigned char bytes[12] = {};
    if (!term.empty()) std::memcpy(bytes, term.data(), term.size());
    std::memcpy(&k.head, bytes, 8);
    std::memcpy(&k.tail, bytes + 8, 4);
    k.tail |= static_cast<std::uint32_t>(term.size()) << 24;
    k.inline_text = true;
  } else {
    k.head = h;
    k.tail = 0xff000000u | static_cast<std::uint32_t>(h >> 40);
  }
  return k;
}

}  // namespace

// One part of the table: the terms whose hash falls to it, in an
// open-addressing table of (term or its hash, id) slots at most half full,
// their texts in blocks that never move. Writers hold the lock; readers
// look a term up without it: a slot, once filled, never changes (its id is
// written last), and a table outgrown is kept (not freed) while the lexicon
// lives, so a reader on an old table finds what it held or nothing, and
// then asks under the lock.
struct Lexicon::Shard {
  struct Slot {
    std::atomic<std::uint64_t> head{0};
    std::atomic<std::uint32_t> tail{0};
    std::atomic<std::uint32_t> id{kEmpty};
  };
  struct Table {
    std::size_t mask = 0;
    std::unique_ptr<Slot[]> slots;
    explicit Table(std::size_t size) : mask(size - 1), slots(new Slot[size]) {}
  };
  mutable std::mutex lock;
  std::atomic<Table*> table{nullptr};
  std::vector<std::unique_ptr<Table>> tables;  // the current one last
  std::size_t used = 0;
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t next_block = kFirstBlock;
  std::size_t block_left = 0;
  char* block_at = nullptr;

  std::string_view store(std::string_view term) {
    if (term.size() > block_left) {
      const std::size_t size = std::max(next_block, term.size());
      next_block = std::min(next_block * 2, kLargestBlock);
      blocks.emplace_back(new char[size]);
      block_at = blocks.back().get();
      block_left = size;
    }
    char* at = block_at;
    std::copy(term.begin(), term.end(), at);
    block_at += term.size();
    block_left -= term.size();
    return {at, term.size()};
  }

  // Under the lock; `text_of` gives a slot's term by its id.
  template <class TextOf>
  void grow(TextOf&& text_of) {
    const Table* old = tables.empty() ? nullptr : tables.back().get();
    auto next = std::make_unique<Table>(old ? (old->mask + 1) * 2 : 64);
    if (old) {
      for (std::size_t k = 0; k <= old->mask; ++k) {
        const std::uint32_t id = old->slots[k].id.load(std::memory_order_relaxed);
        if (id == kEmpty) continue;
        std::size_t i = static_cast<std::uint32_t>(hash_of(text_of(id))) & next->mask;
        while (next->slots[i].id.load(std::memory_order_relaxed) != kEmpty) i = (i + 1) & next->mask;
        next->slots[i].head.store(old->slots[k].head.load(std::memory_order_relaxed), std::memory_order_relaxed);
        next->slots[i].tail.store(old->slots[k].tail.load(std::memory_order_relaxed), std::memory_order_relaxed);
        next->slots[i].id.store(id, std::memory_order_relaxed);
      }
    }
    table.store(next.get(), std::memory_order_release);
    tables.push_back(std::move(next));
  }
};

Lexicon::Lexicon() : shards_(new Shard[kShards]) {
  static std::atomic<std::uint64_t> made{0};
  serial_ = made.fetch_add(1, std::memory_order_relaxed) + 1;
}

Lexicon::~Lexicon() {
  for (auto& s : segments_) delete[] s.load(std::memory_order_relaxed);
}

std::string_view* Lexicon::place(TermId id, bool create) const {
  const std::uint64_t v = std::uint64_t{id} + (std::uint64_t{1} << kFirstSegmentBits);
  const unsigned k = static_cast<unsigned>(std::bit_width(v)) - kFirstSegmentBits - 1;
  const std::uint64_t offset = v - (std::uint64_t{1} << (kFirstSegmentBits + k));
  std::string_view* seg = segments_[k].load(std::memory_order_acquire);
  if (seg == nullptr && create) {
    std::lock_guard g(segments_lock_);
    seg = segments_[k].load(std::memory_order_acquire);
    if (seg == nullptr) {
      seg = new std::string_view[std::size_t{1} << (kFirstSegmentBits + k)];
      segments_[k].store(seg, std::memory_order_release);
    }
  }
  return seg == nullptr ? nullptr : seg + offset;
}

std::string_view Lexicon::text(TermId id) const {
  if (id >= size()) return {};
  const std::string_view* at = place(id, false);
  return at ? *at : std::string_view();
}

std::optional<TermId> Lexicon::look(const Shard& shard, std::string_view term, std::uint64_t h) const {
  const Shard::Table* t = shard.table.load(std::memory_order_acquire);
  if (t == nullptr) return std::nullopt;
  const SlotKey key = slot_key(term, h);
  for (std::size_t i = static_cast<std::uint32_t>(h) & t->mask;; i = (i + 1) & t->mask) {
    const Shard::Slot& slot = t->slots[i];
    const std::uint32_t id = slot.id.load(std::memory_order_acquire);
    if (id == kEmpty) return std::nullopt;
    if (slot.head.load(std::memory_order_relaxed) != key.head || slot.tail.load(std::memory_order_relaxed) != key.tail) {
      continue;
    }
    if (key.inline_text || *place(id, false) == term) return id;
  }
}

TermId Lexicon::add(Shard& shard, std::string_view term, std::uint64_t h) {
  if (shard.tables.empty() || (shard.used + 1) * 2 > shard.tables.back()->mask + 1) {
    shard.grow([&](TermId id) { return *place(id, false); });
  }
  Shard::Table& t = *shard.tables.back();
  const SlotKey key = slot_key(term, h);
  std::size_t i = static_cast<std::uint32_t>(h) & t.mask;
  for (;; i = (i + 1) & t.mask) {
    const Shard::Slot& slot = t.slots[i];
    const std::uint32_t id = slot.id.load(std::memory_order_relaxed);
    if (id == kEmpty) break;
    if (slot.head.load(std::memory_order_relaxed) == key.head && slot.tail.load(std::memory_order_relaxed) == key.tail &&
        (key.inline_text || *place(id, false) == term)) {
      return id;
    }
  }
  const TermId id = next_.fetch_add(1, std::memory_order_acq_rel);
  *place(id, true) = shard.store(term);
  // Published last: a reader that finds the slot finds its term and text.
  t.slots[i].head.store(key.head, std::memory_order_relaxed);
  t.slots[i].tail.store(key.tail, std::memory_order_relaxed);
  t.slots[i].id.store(id, std::memory_order_release);
  ++shard.used;
  return id;
}

std::size_t Lexicon::shard_of(std::uint64_t h) { return static_cast<std::size_t>(h >> 58) % kShards; }

TermId Lexicon::intern(std::string_view term) {
  const std::uint64_t h = hash_of(term);
  Shard& shard = shards_[shard_of(h)];
  if (auto id = look(shard, term, h)) return *id;
  std::lock_guard g(shard.lock);
  return add(shard, term, h);
}

void Lexicon::intern_all(std::span<const std::string> terms, std::span<TermId> ids) {
  // Grouped by shard so that each lock is taken once.
  // Terms already interned are looked up without a lock.
  std::vector<std::uint64_t> hashes(terms.size());
  std::vector<std::uint32_t> missing;
  std::uint32_t starts[kShards + 1] = {};
  for (std::size_t i = 0; i < terms.size(); ++i) {
    hashes[i] = hash_of(terms[i]);
    if (auto id = look(shards_[shard_of(hashes[i])], terms[i], hashes[i])) {
      ids[i] = *id;
      continue;
    }
    missing.push_back(static_cast<std::uint32_t>(i));
    ++starts[shard_of(hashes[i]) + 1];
  }
  for (std::size_t s = 0; s < kShards; ++s) starts[s + 1] += starts[s];
  std::uint32_t fill[kShards];
  std::copy(starts, starts + kShards, fill);
  std::vector<std::uint32_t> order(missing.size());
  for (const std::uint32_t i : missing) order[fill[shard_of(hashes[i])]++] = i;
  for (std::size_t s = 0; s < kShards; ++s) {
    if (starts[s] == starts[s + 1]) continue;
    std::lock_guard g(shards_[s].lock);
    for (std::uint32_t k = starts[s]; k < starts[s + 1]; ++k) {
      const std::uint32_t i = order[k];
      ids[i] = add(shards_[s], terms[i], hashes[i]);
    }
  }
}

std::optional<TermId> Lexicon::find(std::string_view term) const {
  const std::uint64_t h = hash_of(term);
  return look(shards_[shard_of(h)], term, h);
}

}  // namespace knowledge
