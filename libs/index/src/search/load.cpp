#include "index/search/load.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace vt::index::search {

namespace {

// Runs `work(t)` for t in [0, threads): on this thread alone when one is
// asked for.
void run_on(std::size_t threads, const std::function<void(std::size_t)>& work) {
  if (threads <= 1) {
    work(0);
    return;
  }
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
}

// A term is filed in the shard picked by bits of its hash that neither the
// shard's table slots nor its tags use; in a document being loaded it is
// then known as (shard << LOCAL_BITS) | its number within the shard.
constexpr unsigned SHARD_BITS = 4;
constexpr std::size_t SHARDS = std::size_t{1} << SHARD_BITS;
constexpr unsigned LOCAL_BITS = 32 - SHARD_BITS;
std::size_t shard_of(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 26) & (SHARDS - 1); }

// The first of `count` items in part `part` of `parts` consecutive parts.
std::size_t part_begin(std::size_t part, std::size_t parts, std::size_t count) {
  return count / parts * part + count % parts * part / parts;
}

}  // namespace

// One shard of the loading dictionary: its terms in the order they arrived,
// each with the earliest place it was seen ((sequence number << 32) | the
// term's index in that document), so the order of first sight over the
// whole load, and with it every id, does not depend on which worker got
// there first.
struct Loader::Shard {
  // The lock changes hands all the time; the dictionary's headers, read by
  // every probe, change only when a term is added: they sit on lines of
  // their own.
  alignas(64) std::mutex lock;
  alignas(64) SearchIndex::TermDict dict;
  std::vector<std::uint64_t> first;
  std::vector<doc::TermId> index_id;  // by number within the shard, filled by `merge_dictionaries`
};

// A worker's buffers, kept warm from one document to the next.
struct Loader::Scratch {
  std::vector<std::uint32_t> start;  // per shard, then the document's terms grouped by shard
  std::vector<std::uint32_t> grouped;
  std::vector<std::uint32_t> fill;
};

Loader::Loader(SearchIndex& index, std::size_t workers, std::size_t count) : index_(index) {
  for (std::size_t s = 0; s < SHARDS; ++s) {
    auto shard = std::make_unique<Shard>();
    shard->dict.table.assign(256, 0);
    shards_.push_back(std::move(shard));
  }
  for (std::size_t w = 0; w < std::max<std::size_t>(workers, 1); ++w) scratch_.push_back(std::make_unique<Scratch>());
  index_.slots_.reserve(count);
  index_.by_path_.reserve(count);
}

Loader::~Loader() = default;

void Loader::prepare(std::size_t worker, std::uint32_t seq, doc::Doc& d) {
  if (!d.is_local()) return;
  const std::size_t n = d.terms_.size();
  if (n > 0) {
    // The document's terms grouped by shard, so each shard is locked once.
    Scratch& sc = *scratch_[worker];
    sc.start.assign(SHARDS + 1, 0);
    for (std::uint32_t k = 0; k < n; ++k) ++sc.start[shard_of(d.local_hash(k)) + 1];
    for (std::size_t s = 0; s < SHARDS; ++s) sc.start[s + 1] += sc.start[s];
    sc.grouped.resize(n);
    sc.fill.assign(sc.start.begin(), sc.start.end() - 1);
    for (std::uint32_t k = 0; k < n; ++k) sc.grouped[sc.fill[shard_of(d.local_hash(k))]++] = k;
    for (std::size_t s = 0; s < SHARDS; ++s) {
      if (sc.start[s] == sc.start[s + 1]) continue;
      Shard& shard = *shards_[s];
      std::lock_guard<std::mutex> held(shard.lock);
      // Each probe is a few cache misses (slot, offsets, characters): fetch
      // them ahead, a stage at a time, as `SearchIndex::rekey` does.
      const std::uint32_t begin = sc.start[s], end = sc.start[s + 1];
      constexpr std::uint32_t AHEAD = 8;
      auto hash_at = [&](std::uint32_t g) { return d.local_hash(sc.grouped[g]); };
      for (std::uint32_t g = begin; g < end && g < begin + AHEAD; ++g) shard.dict.prefetch(hash_at(g));
      for (std::uint32_t g = begin; g < end; ++g) {
        if (g + AHEAD < end) shard.dict.prefetch(hash_at(g + AHEAD));
        if (g + AHEAD / 2 < end) shard.dict.prefetch_offsets(hash_at(g + AHEAD / 2));
        if (g + AHEAD / 4 < end) shard.dict.prefetch_chars(hash_at(g + AHEAD / 4));
        const std::uint32_t k = sc.grouped[g];
        const std::uint64_t at = (static_cast<std::uint64_t>(seq) << 32) | k;
        const doc::TermId id = shard.dict.intern(d.local_term(k), d.local_hash(k));
        if (id == shard.first.size()) {
          shard.first.push_back(at);
        } else if (at < shard.first[id]) {
          shard.first[id] = at;
        }
        d.terms_[k] = static_cast<doc::TermId>((s << LOCAL_BITS) | id);
      }
    }
  }
  SearchIndex::drop_local_terms(d);
}

void Loader::add(doc::Doc&& d) {
  auto [it, fresh] = index_.by_path_.try_emplace(d.path, static_cast<std::uint32_t>(index_.slots_.size()));
  const std::uint32_t id = it->second;
  index_.total_length_ += d.weighted_length();
  if (fresh) {
    index_.slots_.emplace_back(std::move(d));
    ++index_.live_;
  } else {
    // As `put`: the earlier document leaves and the new one takes its number.
    index_.total_length_ -= index_.slots_[id]->weighted_length();
    index_.slots_[id] = std::move(d);
  }
}

// Interns every shard's terms into the index in the order they were first
// seen: the order in which `put` would have met them, so every term gets the
// id `put` would have given it.
void Loader::merge_dictionaries() {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> terms;  // first sight, (shard << LOCAL_BITS) | number
  for (std::size_t s = 0; s < SHARDS; ++s) {
    const Shard& shard = *shards_[s];
    for (std::size_t id = 0; id < shard.first.size(); ++id)
      terms.emplace_back(shard.first[id], static_cast<std::uint32_t>((s << LOCAL_BITS) | id));
  }
  std::sort(terms.begin(), terms.end());
  for (auto& shard : shards_) shard->index_id.resize(shard->first.size());
  for (const auto& [at, term] : terms) {
    Shard& shard = *shards_[term >> LOCAL_BITS];
    const doc::TermId id = term & ((doc::TermId{1} << LOCAL_BITS) - 1);
    shard.index_id[id] = index_.dict_.intern(shard.dict.text(id), shard.dict.hashes[id]);
  }
  for (auto& shard : shards_) {
    shard->dict = {};
    shard->first = {};
  }
  if (index_.postings_.size() < index_.dict_.hashes.size()) index_.postings_.resize(index_.dict_.hashes.size());
}

// Gives every stored document the index's ids and its runs in id order, as
// `put` does. Part p of the documents (consecutive numbers) is re-keyed on
// thread p, which counts the part's documents per term in `counts[p]`.
void Loader::rekey_documents(Counts& counts) {
  const std::size_t count = index_.slots_.size();
  const std::size_t terms = index_.postings_.size();
  run_on(counts.size(), [&](std::size_t part) {
    SearchIndex::Scratch scratch;
    std::vector<std::uint32_t>& df = counts[part];
    df.assign(terms, 0);
    for (std::size_t i = part_begin(part, counts.size(), count); i < part_begin(part + 1, counts.size(), count); ++i) {
      doc::Doc& d = *index_.slots_[i];
      const std::size_t n = d.terms_.size();
      if (n == 0) continue;
      scratch.order.resize(n);
      std::uint32_t top = 0;
      for (std::uint32_t k = 0; k < n; ++k) {
        const doc::TermId term = d.terms_[k];
        const doc::TermId id = shards_[term >> LOCAL_BITS]->index_id[term & ((doc::TermId{1} << LOCAL_BITS) - 1)];
        ++df[id];
        top |= id;
        scratch.order[k] = (static_cast<std::uint64_t>(id) << 32) | k;
      }
      SearchIndex::lay_out(d, top, scratch);
    }
  });
}

// Every list is allocated once at its final size, and part p of the
// documents writes its numbers into each list after those of the parts
// before it, so the lists come out ascending and each document is read by
// one thread only.
void Loader::fill_postings(Counts& counts) {
  const std::size_t count = index_.slots_.size();
  const std::size_t terms = index_.postings_.size();
  const std::size_t parts = counts.size();
  // Counts become the place where each part starts in each list.
  run_on(parts, [&](std::size_t q) {
    for (std::size_t t = part_begin(q, parts, terms); t < part_begin(q + 1, parts, terms); ++t) {
      std::uint32_t at = 0;
      for (std::size_t p = 0; p < parts; ++p) at += std::exchange(counts[p][t], at);
      if (at != 0) index_.postings_[t].resize(at);
    }
  });
  run_on(parts, [&](std::size_t part) {
    std::vector<std::uint32_t>& next = counts[part];
    for (std::size_t i = part_begin(part, parts, count); i < part_begin(part + 1, parts, count); ++i)
      for (doc::TermId t : index_.slots_[i]->terms_) index_.postings_[t][next[t]++] = static_cast<std::uint32_t>(i);
  });
}

void Loader::finish(std::size_t threads) {
  merge_dictionaries();
  Counts counts(std::max<std::size_t>(threads, 1));
  rekey_documents(counts);
  shards_.clear();
  fill_postings(counts);
}

}  // namespace vt::index::search
