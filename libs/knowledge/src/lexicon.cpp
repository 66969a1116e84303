#include "knowledge/lexicon.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace knowledge {

namespace {

constexpr std::uint32_t kEmpty = UINT32_MAX;
constexpr std::size_t kFirstBlock = 1024;
constexpr std::size_t kLargestBlock = 65536;

std::uint64_t hash_of(std::string_view s) { return std::hash<std::string_view>{}(s); }

}  // namespace

// One part of the table: the terms whose hash falls to it, in an
// open-addressing table of (id, low hash bits) at most half full, their
// texts in blocks that never move.
struct Lexicon::Shard {
  struct Slot {
    std::uint32_t id = kEmpty;
    std::uint32_t hash = 0;
  };
  mutable std::mutex lock;
  std::vector<Slot> slots;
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

  void grow() {
    std::vector<Slot> old = std::move(slots);
    slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const std::size_t mask = slots.size() - 1;
    for (const auto& e : old) {
      if (e.id == kEmpty) continue;
      std::size_t i = e.hash & mask;
      while (slots[i].id != kEmpty) i = (i + 1) & mask;
      slots[i] = e;
    }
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

TermId Lexicon::add(Shard& shard, std::string_view term, std::uint64_t h) {
  const auto low = static_cast<std::uint32_t>(h);
  if ((shard.used + 1) * 2 > shard.slots.size()) shard.grow();
  const std::size_t mask = shard.slots.size() - 1;
  std::size_t i = low & mask;
  for (;; i = (i + 1) & mask) {
    const auto& e = shard.slots[i];
    if (e.id == kEmpty) break;
    if (e.hash == low && *place(e.id, false) == term) return e.id;
  }
  const TermId id = next_.fetch_add(1, std::memory_order_acq_rel);
  *place(id, true) = shard.store(term);
  shard.slots[i] = {id, low};
  ++shard.used;
  return id;
}

std::size_t Lexicon::shard_of(std::uint64_t h) { return static_cast<std::size_t>(h >> 58) % kShards; }

TermId Lexicon::intern(std::string_view term) {
  const std::uint64_t h = hash_of(term);
  Shard& shard = shards_[shard_of(h)];
  std::lock_guard g(shard.lock);
  return add(shard, term, h);
}

void Lexicon::intern_all(std::span<const std::string> terms, std::span<TermId> ids) {
  // Grouped by shard so that each lock is taken once.
  std::vector<std::uint64_t> hashes(terms.size());
  std::vector<std::uint32_t> order(terms.size());
  std::uint32_t starts[kShards + 1] = {};
  for (std::size_t i = 0; i < terms.size(); ++i) {
    hashes[i] = hash_of(terms[i]);
    ++starts[shard_of(hashes[i]) + 1];
  }
  for (std::size_t s = 0; s < kShards; ++s) starts[s + 1] += starts[s];
  std::uint32_t fill[kShards];
  std::copy(starts, starts + kShards, fill);
  for (std::size_t i = 0; i < terms.size(); ++i) order[fill[shard_of(hashes[i])]++] = static_cast<std::uint32_t>(i);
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
  const Shard& shard = shards_[shard_of(h)];
  std::lock_guard g(shard.lock);
  if (shard.slots.empty()) return std::nullopt;
  const auto low = static_cast<std::uint32_t>(h);
  const std::size_t mask = shard.slots.size() - 1;
  for (std::size_t i = low & mask;; i = (i + 1) & mask) {
    const auto& e = shard.slots[i];
    if (e.id == kEmpty) return std::nullopt;
    if (e.hash == low && *place(e.id, false) == term) return e.id;
  }
}

}  // namespace knowledge
