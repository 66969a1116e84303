#include "index/search/load.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "crew.hpp"

namespace vt::index::search {

namespace {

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

// Documents re-keyed as one item, and terms whose postings are sized as
// one: the terms met first are the vault's common words, so their postings
// take most of the room and the items there must stay small.
constexpr std::size_t REKEY_RUN = 128;
constexpr std::size_t SIZE_RUN = 16;

// Terms of a shard ranked as one item (see `rank_run`).
constexpr std::size_t RANK_RUN = 1024;

// Bands of terms the postings are filled in (see `fill_postings`).
constexpr std::size_t FILL_BANDS = 4;

// A worker's vocabulary is sized on its first use for the terms its share
// of the documents likely brings, at most `PLAN_MOST` (a 1 MiB table):
// each time it grew it would file every term again in a table larger than
// the cache.
constexpr std::size_t PLAN_PER_DOC = 32;
constexpr std::size_t PLAN_MOST = 32768;
constexpr std::size_t PLAN_BYTES_PER_TERM = 8;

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
  // The terms to size the vocabulary for on its first use (0 once sized).
  std::size_t planned = 0;
};

Loader::Loader(SearchIndex& index, std::size_t workers, std::size_t count) : index_(index) {
  const std::size_t crew = std::clamp<std::size_t>(workers, 1, MAX_WORKERS);
  const std::size_t share = count / crew + 1;
  for (std::size_t w = 0; w < crew; ++w) {
    auto worker = std::make_unique<Worker>();
    worker->vocabulary.tag = static_cast<doc::TermId>(w << LOCAL_BITS);
    worker->planned = std::min(share * PLAN_PER_DOC, PLAN_MOST);
    workers_.push_back(std::move(worker));
  }
  index_.slots_.reserve(count);
  index_.by_path_.reserve(count);
}

Loader::~Loader() = default;

Vocabulary& Loader::vocabulary(std::size_t worker, std::uint32_t seq) {
  Worker& w = *workers_[worker];
  Vocabulary& v = w.vocabulary;
  if (w.planned != 0) {
    // On the worker's own thread, so that the workers clear their tables at once.
    v.dict.reserve(w.planned, w.planned * PLAN_BYTES_PER_TERM);
    v.first.reserve(w.planned);
    w.planned = 0;
  }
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

// What `finish` shares between its steps. The vocabularies are merged in
// shards of terms, each distinct term keeping the earliest place any worker
// met it.
struct Loader::Merge {
  struct Shard {
    TermDict dict;
    std::vector<std::uint64_t> first;   // by number in the shard; once ordered, in `order`
    std::vector<std::uint32_t> order;   // the numbers, earliest first
    std::vector<doc::TermId> index_id;  // by number in the shard
  };
  std::vector<Shard> shards{SHARDS};
  // Every term by its rank among the places first met: its shard and number.
  struct Ranked {
    std::uint32_t shard;
    std::uint32_t k;
  };
  std::vector<Ranked> in_order;
  std::vector<std::uint64_t> hashes;  // by rank
  std::vector<std::array<std::vector<doc::TermId>, SHARDS>> by_shard;  // per worker: its ids per shard
  // Per part of the documents, by term: its documents holding the term, then
  // the place in the term's postings where the next of them goes.
  std::vector<std::vector<std::uint32_t>> counts;
  // The ends of the bands of term ids the postings are filled in, ascending.
  std::vector<doc::TermId> bands;
  // The documents built by one worker, a run at a time.
  struct Run {
    std::uint32_t worker;
    std::vector<std::uint32_t> docs;
  };
  std::vector<Run> runs;
};

// Files worker `w`'s terms by shard.
void Loader::sort_into_shards(Merge& m, std::size_t w) {
  const Vocabulary& v = workers_[w]->vocabulary;
  workers_[w]->index_id.resize(v.dict.size());
  for (doc::TermId id = 0; id < v.dict.size(); ++id) m.by_shard[w][shard_of(v.dict.hashes[id])].push_back(id);
}

// Merges shard `s` of every vocabulary, noting each worker term's number in
// the shard, and orders the shard's terms by the place they were first met.
void Loader::merge_shard(Merge& m, std::size_t s) {
  Merge::Shard& shard = m.shards[s];
  for (std::size_t w = 0; w < workers_.size(); ++w) {
    Worker& worker = *workers_[w];
    const Vocabulary& v = worker.vocabulary;
    for (const doc::TermId id : m.by_shard[w][s]) {
      const doc::TermId k = shard.dict.intern(v.dict.text(id), v.dict.hashes[id]);
      if (k == shard.first.size()) shard.first.push_back(v.first[id]);
      else shard.first[k] = std::min(shard.first[k], v.first[id]);
      worker.index_id[id] = k;
    }
  }
  shard.order.resize(shard.first.size());
  for (std::uint32_t k = 0; k < shard.order.size(); ++k) shard.order[k] = k;
  std::sort(shard.order.begin(), shard.order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return shard.first[a] < shard.first[b]; });
  // The places in that order, which the ranking walks.
  std::vector<std::uint64_t> sorted(shard.first.size());
  for (std::size_t j = 0; j < sorted.size(); ++j) sorted[j] = shard.first[shard.order[j]];
  shard.first = std::move(sorted);
  shard.index_id.resize(shard.first.size());
}

// Ranks terms [begin, end) of shard `s`'s order among every term by the
// place it was first met (places are distinct), the order in which `put`
// would have met them: the index holds no term yet, so a term's rank is the
// id `put` would have given it. Each is filed at its rank in `in_order`.
void Loader::rank_run(Merge& m, std::size_t s, std::size_t begin, std::size_t end) {
  Merge::Shard& shard = m.shards[s];
  std::array<std::uint32_t, RANK_RUN> rank;
  for (std::size_t j = begin; j < end; ++j) rank[j - begin] = static_cast<std::uint32_t>(j);
  for (std::size_t c = 0; c < SHARDS; ++c) {
    if (c == s) continue;
    const std::vector<std::uint64_t>& other = m.shards[c].first;
    // The terms of the other shard met before each of these, walked on from
    // those met before the first of them.
    auto p = static_cast<std::size_t>(std::lower_bound(other.begin(), other.end(), shard.first[begin]) - other.begin());
    for (std::size_t j = begin; j < end; ++j) {
      const std::uint64_t place = shard.first[j];
      while (p < other.size() && other[p] < place) ++p;
      rank[j - begin] += static_cast<std::uint32_t>(p);
    }
  }
  for (std::size_t j = begin; j < end; ++j) {
    const std::uint32_t k = shard.order[j];
    const std::uint32_t r = rank[j - begin];
    shard.index_id[k] = r;
    m.in_order[r] = {static_cast<std::uint32_t>(s), k};
    m.hashes[r] = shard.dict.hashes[k];
  }
}

// The index interns the terms in the order of their ranks, each new to it,
// so that each gets its rank as its id; each term's probe of the index's
// table, a cache miss, is fetched ahead.
void Loader::intern_in_order(Merge& m) {
  std::size_t chars = 0;
  for (const Merge::Shard& shard : m.shards) chars += shard.dict.chars.size();
  const std::size_t n = m.in_order.size();
  TermDict& dict = index_.dict_;
  dict.reserve(dict.size() + n, dict.chars.size() + chars);
  const std::uint64_t* const hashes = m.hashes.data();
  constexpr std::size_t AHEAD = 32;
  dict.prefetch_start(hashes, n, AHEAD);
  for (std::size_t i = 0; i < n; ++i) {
    dict.prefetch_ahead(hashes, n, i, AHEAD);
    // The term's text in its shard, in two stages: its offsets, then its
    // characters.
    if (i + AHEAD < n) {
      const Merge::Ranked& a = m.in_order[i + AHEAD];
      __builtin_prefetch(&m.shards[a.shard].dict.offsets[a.k]);
    }
    if (i + AHEAD / 2 < n) {
      const Merge::Ranked& a = m.in_order[i + AHEAD / 2];
      const TermDict& d = m.shards[a.shard].dict;
      __builtin_prefetch(d.chars.data() + d.offsets[a.k]);
    }
    const Merge::Shard& shard = m.shards[m.in_order[i].shard];
    dict.intern(shard.dict.text(m.in_order[i].k), hashes[i]);
  }
  // Their room goes before the postings take theirs.
  m.in_order = {};
  m.hashes = {};
  if (index_.postings_.size() < index_.dict_.size()) index_.postings_.resize(index_.dict_.size());
}

// Gives worker `w`'s terms their index ids and lets its vocabulary go.
void Loader::translate(Merge& m, std::size_t w) {
  Worker& worker = *workers_[w];
  const TermDict& dict = worker.vocabulary.dict;
  for (doc::TermId id = 0; id < dict.size(); ++id)
    worker.index_id[id] = m.shards[shard_of(dict.hashes[id])].index_id[worker.index_id[id]];
  worker.vocabulary = {};
  m.by_shard[w] = {};
}

// Files the documents by the worker that built them (the tag of their
// ids), in runs of `REKEY_RUN` documents, so that each thread re-keying a
// run reads only that worker's table of ids.
void Loader::group_by_worker(Merge& m) {
  std::vector<std::vector<std::uint32_t>> docs(workers_.size());
  for (std::uint32_t i = 0; i < index_.slots_.size(); ++i) {
    const doc::Doc& d = *index_.slots_[i];
    if (!d.terms_.empty()) docs[d.terms_[0] >> LOCAL_BITS].push_back(i);
  }
  m.runs.clear();
  for (std::size_t w = 0; w < docs.size(); ++w) {
    for (std::size_t b = 0; b < docs[w].size(); b += REKEY_RUN)
      m.runs.push_back({static_cast<std::uint32_t>(w), std::vector<std::uint32_t>(
          docs[w].begin() + static_cast<std::ptrdiff_t>(b),
          docs[w].begin() + static_cast<std::ptrdiff_t>(std::min(docs[w].size(), b + REKEY_RUN)))});
  }
}

// Gives the documents of run `r` the index's ids and their runs in id
// order, as `put` does.
void Loader::rekey_run(Merge& m, std::size_t r, SearchIndex::Scratch& scratch) {
  const std::vector<doc::TermId>& index_id = workers_[m.runs[r].worker]->index_id;
  for (const std::uint32_t i : m.runs[r].docs) {
    doc::Doc& d = *index_.slots_[i];
    const std::size_t n = d.terms_.size();
    scratch.order.resize(n);
    std::uint32_t top = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
      const doc::TermId id = index_id[d.terms_[k] & LOCAL_MASK];
      top |= id;
      scratch.order[k] = (static_cast<std::uint64_t>(id) << 32) | k;
    }
    SearchIndex::lay_out(d, top, scratch);
  }
}

// Counts, per term, the documents of part `part` (consecutive numbers)
// holding it.
void Loader::count_part(Merge& m, std::size_t part) {
  const std::size_t count = index_.slots_.size();
  const std::size_t parts = m.counts.size();
  std::vector<std::uint32_t>& df = m.counts[part];
  df.assign(index_.postings_.size(), 0);
  for (std::size_t i = part_begin(part, parts, count); i < part_begin(part + 1, parts, count); ++i)
    for (const doc::TermId id : index_.slots_[i]->terms_) ++df[id];
}

// Sizes the postings of terms [begin, end) exactly, and turns each part's
// count of documents per term into the place its first one goes.
void Loader::size_postings(Merge& m, std::size_t begin, std::size_t end) {
  for (std::size_t t = begin; t < end; ++t) {
    std::uint32_t total = 0;
    for (auto& df : m.counts) {
      const std::uint32_t n = df[t];
      df[t] = total;
      total += n;
    }
    if (total != 0) index_.postings_[t].resize(total);
  }
}

// Writes part `part`'s documents into the postings of their terms, from the
// places `size_postings` gave the part: the parts are consecutive document
// numbers, so each list comes out ascending, and the parts write disjoint
// places.
//
// A document's terms ascend, so the terms of a band of ids are a stretch
// of them: the part is walked once per band, each walk writing only the
// lists of its band's terms. The bands hold about as many postings each, and
// the terms met first are the common ones, so the first bands have few
// terms, whose lists' ends stay cached from one document to the next.
void Loader::fill_postings(Merge& m, std::size_t part) {
  const std::size_t count = index_.slots_.size();
  const std::size_t parts = m.counts.size();
  const std::size_t first = part_begin(part, parts, count);
  const std::size_t last = part_begin(part + 1, parts, count);
  std::uint32_t* const at = m.counts[part].data();
  std::vector<std::uint32_t>* const postings = index_.postings_.data();
  // Where each document's walk stands.
  struct Cursor {
    const doc::TermId* at;
    const doc::TermId* end;
  };
  std::vector<Cursor> cursors(last - first);
  for (std::size_t i = first; i < last; ++i) {
    const doc::Doc& d = *index_.slots_[i];
    cursors[i - first] = {d.terms_.data(), d.terms_.data() + d.terms_.size()};
  }
  for (const doc::TermId band_end : m.bands) {
    for (std::size_t j = 0; j < cursors.size(); ++j) {
      Cursor& c = cursors[j];
      const auto id = static_cast<std::uint32_t>(first + j);
      const doc::TermId* p = c.at;
      for (; p != c.end && *p < band_end; ++p) postings[*p].data()[at[*p]++] = id;
      c.at = p;
    }
  }
}

// Cuts the terms into `FILL_BANDS` bands of about as many postings each.
void Loader::band_terms(Merge& m) {
  std::uint64_t total = 0;
  for (const auto& list : index_.postings_) total += list.size();
  std::uint64_t sum = 0;
  for (std::size_t t = 0; t < index_.postings_.size() && m.bands.size() + 1 < FILL_BANDS; ++t) {
    sum += index_.postings_[t].size();
    if (sum * FILL_BANDS >= total * (m.bands.size() + 1)) m.bands.push_back(static_cast<doc::TermId>(t + 1));
  }
  m.bands.push_back(static_cast<doc::TermId>(index_.postings_.size()));
}

// The steps in order, every thread taking its share of each, with all
// threads meeting between steps.
void Loader::finish(std::size_t threads) {
  Merge m;
  m.by_shard.resize(workers_.size());
  std::optional<std::barrier<>> step;
  // The runs of terms to rank, of documents to re-key and of terms to size
  // are taken one at a time by whichever thread is free.
  std::atomic<std::size_t> next_rank{0}, next_run{0}, next_term{0};
  const auto ready = [&](std::size_t crew) {
    m.counts.resize(crew);
    step.emplace(static_cast<std::ptrdiff_t>(crew));
  };
  detail::run_crew(threads, ready, [&](std::size_t t, std::size_t crew) {
    for (std::size_t w = t; w < workers_.size(); w += crew) sort_into_shards(m, w);
    step->arrive_and_wait();
    for (std::size_t s = t; s < SHARDS; s += crew) merge_shard(m, s);
    step->arrive_and_wait();
    // Each shard's terms in runs: shard s holds runs [runs[s], runs[s + 1]).
    std::array<std::size_t, SHARDS + 1> runs{};
    std::size_t terms = 0;
    for (std::size_t s = 0; s < SHARDS; ++s) {
      const std::size_t size = m.shards[s].first.size();
      runs[s + 1] = runs[s] + (size + RANK_RUN - 1) / RANK_RUN;
      terms += size;
    }
    if (t == 0) {
      m.in_order.resize(terms);
      m.hashes.resize(terms);
    }
    if (t == crew - 1) group_by_worker(m);
    step->arrive_and_wait();
    for (std::size_t r; (r = next_rank.fetch_add(1, std::memory_order_relaxed)) < runs[SHARDS];) {
      const auto s = static_cast<std::size_t>(std::upper_bound(runs.begin(), runs.end(), r) - runs.begin()) - 1;
      const std::size_t begin = (r - runs[s]) * RANK_RUN;
      rank_run(m, s, begin, std::min(m.shards[s].first.size(), begin + RANK_RUN));
    }
    step->arrive_and_wait();
    for (std::size_t w = t; w < workers_.size(); w += crew) translate(m, w);
    step->arrive_and_wait();
    // The ids are known: the documents are re-keyed while one thread
    // interns the terms.
    if (t == 0) intern_in_order(m);
    {
      SearchIndex::Scratch scratch;
      for (std::size_t r; (r = next_run.fetch_add(1, std::memory_order_relaxed)) < m.runs.size();)
        rekey_run(m, r, scratch);
    }
    step->arrive_and_wait();
    count_part(m, t);
    step->arrive_and_wait();
    const std::size_t listed = index_.postings_.size();
    for (std::size_t b; (b = next_term.fetch_add(SIZE_RUN, std::memory_order_relaxed)) < listed;)
      size_postings(m, b, std::min(listed, b + SIZE_RUN));
    step->arrive_and_wait();
    if (t == 0) band_terms(m);
    step->arrive_and_wait();
    fill_postings(m, t);
  });
  workers_.clear();
}

}  // namespace vt::index::search
