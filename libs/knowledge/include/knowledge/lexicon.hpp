// Interned terms: each distinct term text gets a small integer id, shared
// by the passage index and the learned vocabulary of one session so that
// both count and store integers. Ids are dense from 0 and never reused or
// forgotten while the lexicon lives.
//
// Thread-safe: any thread may intern and look up at once (the table is
// split into shards, each written under a lock of its own; a term already
// interned is found without taking it), so notes can be interned where
// they are analysed. Which id a term gets depends on the
// order in which threads reach it; nothing built on the lexicon depends on
// the ids' order. A text read with `text` stays valid while the lexicon
// lives; the id must have been obtained on the reading thread or handed to
// it with the usual synchronisation.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge {

using TermId = std::uint32_t;

class Lexicon {
 public:
  Lexicon();
  ~Lexicon();
  Lexicon(const Lexicon&) = delete;
  Lexicon& operator=(const Lexicon&) = delete;

  TermId intern(std::string_view term);
  // `ids[i]` becomes the id of `terms[i]`, each shard locked once.
  void intern_all(std::span<const std::string> terms, std::span<TermId> ids);
  std::optional<TermId> find(std::string_view term) const;
  std::string_view text(TermId id) const;
  std::size_t size() const { return next_.load(std::memory_order_acquire); }
  // Different for every lexicon made in this process.
  std::uint64_t serial() const { return serial_; }

 private:
  struct Shard;
  static constexpr std::size_t kShards = 64;
  // Texts by id in segments that never move: segment k holds 1024 << k ids.
  static constexpr unsigned kFirstSegmentBits = 10;
  static constexpr std::size_t kSegments = 33 - kFirstSegmentBits;

  static std::size_t shard_of(std::uint64_t hash);
  TermId add(Shard& shard, std::string_view term, std::uint64_t hash);
  // The term's id, looked up without the shard's lock.
  std::optional<TermId> look(const Shard& shard, std::string_view term, std::uint64_t hash) const;
  // Where the text of `id` is kept; null when its segment does not exist
  // and `create` is false.
  std::string_view* place(TermId id, bool create) const;

  std::unique_ptr<Shard[]> shards_;
  mutable std::atomic<std::string_view*> segments_[kSegments] = {};
  mutable std::mutex segments_lock_;
  std::atomic<std::uint32_t> next_{0};
  std::uint64_t serial_;
};

using SharedLexicon = std::shared_ptr<Lexicon>;

}  // namespace knowledge
