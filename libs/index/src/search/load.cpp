#include "index/search/load.hpp"

#include <algorithm>
#include <functional>
#include <queue>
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

// A document being loaded knows a term as (worker << LOCAL_BITS) | its id in
// that worker's vocabulary.
constexpr unsigned WORKER_BITS = 4;
static_assert(Loader::MAX_WORKERS <= (std::size_t{1} << WORKER_BITS));
constexpr unsigned LOCAL_BITS = 32 - WORKER_BITS;
constexpr doc::TermId LOCAL_MASK = (doc::TermId{1} << LOCAL_BITS) - 1;

// The vocabularies are merged in shards picked by bits of the hash that
// neither a dictionary's table slots nor its tags use.
constexpr unsigned SHARD_BITS = 4;
constexpr std::size_t SHARDS = std::size_t{1} << SHARD_BITS;
std::size_t shard_of(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 26) & (SHARDS - 1); }

// The first of `count` items in part `part` of `parts` consecutive parts.
std::size_t part_begin(std::size_t part, std::size_t parts, std::size_t count) {
  return count / parts * part + count % parts * part / parts;
}

}  // namespace

struct Loader::Worker {
  Vocabulary vocabulary;
  // By vocabulary id: the index's id of the term, once the vocabularies are
  // merged (before that, its number in its merge shard).
  std::vector<doc::TermId> index_id;
};

Loader::Loader(SearchIndex& index, std::size_t workers, std::size_t count) : index_(index) {
  for (std::size_t w = 0; w < std::clamp<std::size_t>(workers, 1, MAX_WORKERS); ++w) {
    auto worker = std::make_unique<Worker>();
    worker->vocabulary.tag = static_cast<doc::TermId>(w << LOCAL_BITS);
    workers_.push_back(std::move(worker));
  }
  index_.slots_.reserve(count);
  index_.by_path_.reserve(count);
}

Loader::~Loader() = default;

Vocabulary& Loader::vocabulary(std::size_t worker, std::uint32_t seq) {
  Vocabulary& v = workers_[worker]->vocabulary;
  if (seq < v.seq) v.ascending = false;
  v.seq = seq;
  return v;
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

// Gives every worker's terms the index's ids: the vocabularies are merged
// shard by shard on several threads, each distinct term keeping the
// earliest place any worker met it, and the index interns the terms in the
// order of those places, the order in which `put` would have met them, so
// every term gets the id `put` would have given it.
void Loader::merge_vocabularies(std::size_t threads) {
  struct Shard {
    TermDict dict;
    std::vector<std::uint64_t> first;   // by number in the shard
    std::vector<std::uint32_t> order;   // the numbers, earliest first
    std::vector<doc::TermId> index_id;  // by number in the shard
  };
  std::vector<Shard> shards(SHARDS);
  for (auto& worker : workers_) worker->index_id.resize(worker->vocabulary.dict.size());
  const std::size_t shard_threads = std::min(threads, SHARDS);
  run_on(shard_threads, [&](std::size_t t) {
    for (std::size_t s = t; s < SHARDS; s += shard_threads) {
      Shard& shard = shards[s];
      for (auto& worker : workers_) {
        const Vocabulary& v = worker->vocabulary;
        for (doc::TermId id = 0; id < v.dict.size(); ++id) {
          const std::uint64_t h = v.dict.hashes[id];
          if (shard_of(h) != s) continue;
          const doc::TermId k = shard.dict.intern(v.dict.text(id), h);
          if (k == shard.first.size()) shard.first.push_back(v.first[id]);
          else shard.first[k] = std::min(shard.first[k], v.first[id]);
          worker->index_id[id] = k;
        }
      }
      shard.order.resize(shard.first.size());
      for (std::uint32_t k = 0; k < shard.order.size(); ++k) shard.order[k] = k;
      std::sort(shard.order.begin(), shard.order.end(),
                [&](std::uint32_t a, std::uint32_t b) { return shard.first[a] < shard.first[b]; });
      shard.index_id.resize(shard.first.size());
    }
  });

  // The shards' lists merged, earliest place first (places are distinct).
  std::size_t terms = 0, chars = 0;
  for (const Shard& shard : shards) {
    terms += shard.dict.size();
    chars += shard.dict.chars.size();
  }
  index_.dict_.reserve(index_.dict_.size() + terms, index_.dict_.chars.size() + chars);
  using Head = std::pair<std::uint64_t, std::size_t>;  // place, shard
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
  std::vector<std::size_t> next(SHARDS, 0);
  for (std::size_t s = 0; s < SHARDS; ++s)
    if (!shards[s].order.empty()) heads.emplace(shards[s].first[shards[s].order[0]], s);
  while (!heads.empty()) {
    const std::size_t s = heads.top().second;
    heads.pop();
    Shard& shard = shards[s];
    const std::uint32_t k = shard.order[next[s]++];
    shard.index_id[k] = index_.dict_.intern(shard.dict.text(k), shard.dict.hashes[k]);
    if (next[s] < shard.order.size()) heads.emplace(shard.first[shard.order[next[s]]], s);
  }

  const std::size_t worker_threads = std::min(threads, workers_.size());
  run_on(worker_threads, [&](std::size_t t) {
    for (std::size_t w = t; w < workers_.size(); w += worker_threads) {
      Worker& worker = *workers_[w];
      const TermDict& dict = worker.vocabulary.dict;
      for (doc::TermId id = 0; id < dict.size(); ++id)
        worker.index_id[id] = shards[shard_of(dict.hashes[id])].index_id[worker.index_id[id]];
      worker.vocabulary = {};
    }
  });
  if (index_.postings_.size() < index_.dict_.size()) index_.postings_.resize(index_.dict_.size());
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
        const doc::TermId id = workers_[term >> LOCAL_BITS]->index_id[term & LOCAL_MASK];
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
  threads = std::max<std::size_t>(threads, 1);
  merge_vocabularies(threads);
  Counts counts(threads);
  rekey_documents(counts);
  workers_.clear();
  fill_postings(counts);
}

}  // namespace vt::index::search
