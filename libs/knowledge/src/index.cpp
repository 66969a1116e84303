#include "knowledge/index.hpp"

#include <algorithm>
#include <barrier>
#include <cmath>
#include <exception>
#include <latch>
#include <memory>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "order.hpp"
#include "runs.hpp"
#include "varint.hpp"

namespace knowledge::index {

namespace {

constexpr std::size_t kKeptSpareBytes = 32;

constexpr double k1 = 1.2;
constexpr double b = 0.75;

bool under(std::string_view path, std::string_view folder) {
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

using detail::put_varint;

std::size_t share_of(TermId id, std::size_t parts) {
  const std::uint32_t mixed = (id >> 3) * 0x9e3779b1u;
  return static_cast<std::size_t>((std::uint64_t{mixed} * parts) >> 32);
}

std::uint32_t get_varint(const std::uint8_t*& p) {
  std::uint32_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t byte = *p++;
    v |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return v;
  }
}

// Calls f(id, count) for a note's terms.
template <class F>
void each_term(const std::vector<std::uint8_t>& terms, F&& f) {
  const std::uint8_t* p = terms.data();
  const std::uint8_t* end = p + terms.size();
  std::uint32_t id = 0;
  while (p < end) {
    id += get_varint(p);
    const std::uint32_t count = get_varint(p);
    f(id, count);
  }
}

}  // namespace

void Index::Postings::append(std::uint32_t passage, std::uint32_t tf) {
  // Lists grow by half their size, not double: less room left unused.
  if (bytes.capacity() - bytes.size() < 10) bytes.reserve(bytes.size() + bytes.size() / 2 + 16);
  const std::uint32_t step = passage - last;
  if (step < 0x80 && tf < 0x80) {
    bytes.push_back(static_cast<std::uint8_t>(step));
    bytes.push_back(static_cast<std::uint8_t>(tf));
  } else {
    put_varint(bytes, step);
    put_varint(bytes, tf);
  }
  last = passage;
}

template <class F>
void Index::Postings::each(F&& f) const {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* end = p + bytes.size();
  std::uint32_t passage = 0;
  while (p < end) {
    passage += get_varint(p);
    const std::uint32_t tf = get_varint(p);
    f(passage, tf);
  }
}

bool Index::is_excluded(std::string_view path) const {
  if (under(path, ".obsidian") || under(path, ".vellumtide")) return true;
  return std::any_of(excluded_.begin(), excluded_.end(), [&](const std::string& f) { return under(path, f); });
}

void Index::set_excluded(std::vector<std::string> folders) {
  settle();
  excluded_.clear();
  for (auto& f : folders) {
    std::string_view v = f;
    while (!v.empty() && v.front() == '/') v.remove_prefix(1);
    while (!v.empty() && v.back() == '/') v.remove_suffix(1);
    if (!v.empty()) excluded_.emplace_back(v);
  }
  std::vector<std::string> gone;
  for (const auto& [path, slot] : by_path_) {
    if (is_excluded(path)) gone.push_back(path);
  }
  for (const auto& p : gone) remove(p);
}

std::expected<Updated, error::Error> Index::update(std::string_view path, std::string_view text) {
  if (path.empty() || path.size() > kMaxPathBytes) return std::unexpected(error::Error::invalid_path());
  if (is_excluded(path)) return std::unexpected(error::Error::excluded(std::string(path)));
  auto note = analysis::analyse(text);
  if (!note) return std::unexpected(note.error());
  return update(path, *note);
}

std::expected<Updated, error::Error> Index::update(std::string_view path, const analysis::NoteTerms& note) {
  settle();
  const auto global = analysis::term_ids(note, *lexicon_, ids_scratch_);
  auto slot = take(path, note, global);
  if (!slot) return std::unexpected(std::move(slot.error()));
  const Waiting w{&note, *slot, {}};
  fill_terms(w, global, 0, 1);
  fill_note(w, global);
  return Updated{notes_[*slot].count, note.truncated};
}

std::expected<Updated, error::Error> Index::update_later(std::string_view path, const analysis::NoteTerms& note) {
  if (auto it = by_path_.find(path); it != by_path_.end()) settle();
  Waiting w{&note, 0, {}};
  std::span<const TermId> global = note.ids;
  if (note.lexicon.get() != lexicon_.get()) {
    analysis::term_ids(note, *lexicon_, w.ids);
    global = w.ids;
  }
  auto slot = take(path, note, global);
  if (!slot) return std::unexpected(std::move(slot.error()));
  w.slot = *slot;
  waiting_.push_back(std::move(w));
  return Updated{notes_[*slot].count, note.truncated};
}

// Everything of an update but the postings, the note's term list and its
// passages' headings.
std::expected<std::uint32_t, error::Error> Index::take(std::string_view path, const analysis::NoteTerms& note,
                                                       std::span<const TermId> global) {
  if (path.empty() || path.size() > kMaxPathBytes) return std::unexpected(error::Error::invalid_path());
  if (is_excluded(path)) return std::unexpected(error::Error::excluded(std::string(path)));
  std::uint64_t old = 0;
  if (auto it = by_path_.find(path); it != by_path_.end()) old = notes_[it->second].count;
  if (saturating_sub(passage_count_, old) + note.passages.size() > kMaxPassages) {
    return std::unexpected(error::Error::index_full(kMaxPassages));
  }
  remove(path);

  std::uint32_t slot;
  if (!free_notes_.empty()) {
    slot = free_notes_.back();
    free_notes_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(notes_.size());
    notes_.emplace_back();
  }
  NoteRec& rec = notes_[slot];
  rec = NoteRec{};
  rec.path.assign(path);
  rec.first = static_cast<std::uint32_t>(passages_.size());

  TermId top = 0;
  for (TermId id : global) top = std::max(top, id);
  if (!global.empty() && postings_.size() <= top) postings_.resize(std::size_t{top} + 1);
  for (const auto& p : note.passages) {
    if (p.count == 0) continue;
    passages_.push_back(
        {slot, p.length, static_cast<std::uint32_t>(p.chunk.start), static_cast<std::uint32_t>(p.chunk.end), 0});
    total_length_ += p.length;
    ++rec.count;
  }
  passage_count_ += rec.count;
  by_path_.emplace(rec.path, slot);
  return slot;
}

// Appends the note's postings of the terms in share `part` of `parts`. A
// share is a set of blocks of eight ids, so that neighbouring lists are
// mostly written by one thread.
void Index::fill_terms(const Waiting& w, std::span<const TermId> global, std::size_t part, std::size_t parts) {
  const analysis::NoteTerms& note = *w.note;
  const auto& counts = note.counts;
  // The list a few entries ahead is asked for early (each list is a miss),
  // and when it has come, the end of its bytes, where the entry goes.
  constexpr std::size_t kAhead = 16;
  constexpr std::size_t kTailAhead = 8;
  auto passage = notes_[w.slot].first;
  for (const auto& p : note.passages) {
    if (p.count == 0) continue;
    for (std::size_t k = p.first; k < p.first + p.count; ++k) {
      if (k + kAhead < counts.size()) {
        const char* ahead = reinterpret_cast<const char*>(&postings_[global[counts[k + kAhead].first]]);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + sizeof(Postings) - 1);
      }
      if (k + kTailAhead < counts.size()) {
        // Only a list of this share: another thread may be growing the others.
        const TermId later = global[counts[k + kTailAhead].first];
        if (parts == 1 || share_of(later, parts) == part) {
          const auto& bytes = postings_[later].bytes;
          __builtin_prefetch(bytes.data() + bytes.size(), 1);
        }
      }
      const auto [local, tf] = counts[k];
      const TermId id = global[local];
      if (parts > 1 && share_of(id, parts) != part) continue;
      auto& post = postings_[id];
      post.append(passage, tf);
      ++post.df;
    }
    ++passage;
  }
}

// The note's headings and its term list.
void Index::fill_note(const Waiting& w, std::span<const TermId> global) {
  const analysis::NoteTerms& note = *w.note;
  NoteRec& rec = notes_[w.slot];
  auto passage = rec.first;
  for (const auto& p : note.passages) {
    if (p.count == 0) continue;
    if (rec.headings.empty() || rec.headings.back() != p.chunk.heading) rec.headings.push_back(p.chunk.heading);
    passages_[passage++].heading = static_cast<std::uint32_t>(rec.headings.size() - 1);
  }
  // The note's terms in ascending id order: as the analysis wrote them, or
  // sorted here for an analysis of another lexicon.
  if (note.lexicon.get() == lexicon_.get()) {
    rec.terms = note.id_terms;
    return;
  }
  std::vector<std::uint32_t> sorted(global.size());
  std::iota(sorted.begin(), sorted.end(), 0u);
  std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t c) { return global[a] < global[c]; });
  rec.terms = analysis::encode_terms(sorted, global, note.held);
}

void Index::fill_postings(std::size_t threads) {
  if (waiting_.empty()) return;
  std::vector<Waiting> waiting = std::move(waiting_);
  waiting_.clear();
  auto ids = [&](const Waiting& w) {
    if (w.note->lexicon.get() == lexicon_.get()) return std::span<const TermId>(w.note->ids);
    return std::span<const TermId>(w.ids);
  };
  std::size_t postings = 0;
  for (const auto& w : waiting) postings += w.note->counts.size();
  // Small batches are not worth a thread.
  threads = std::clamp<std::size_t>(std::min(threads, postings / 4096 + 1), 1, 16);
  // The batch's entries are first sorted by blocks of neighbouring terms,
  // keeping their order, so that each block's lists are filled while they
  // stay in the processor's caches; threads take runs of blocks. The sort
  // is shared too: each part counts, then places, the entries of a run of
  // neighbouring notes, and a block's entries from the parts follow one
  // another in the parts' order, which is the notes' order.
  const bool sorted = postings >= kSortedFill;
  const std::size_t blocks = (postings_.size() >> kBlockBits) + 1;
  std::vector<std::uint32_t> at;  // by part, then block: where its next entry goes
  if (sorted) {
    at.assign(threads * blocks, 0);
    block_starts_.assign(blocks + 1, 0);
    if (entries_room_ < postings) {
      entries_.reset();
      entries_ = std::make_unique_for_overwrite<Entry[]>(postings);
      entries_room_ = postings;
    }
  }
  auto notes_of = [&](std::size_t part) {
    return std::pair{waiting.size() * part / threads, waiting.size() * (part + 1) / threads};
  };
  auto count = [&](std::size_t part) {
    const auto [from, to] = notes_of(part);
    count_entries(waiting, ids, from, to, at.data() + part * blocks);
  };
  // The counts become the places the parts' entries start at.
  auto start = [&]() noexcept {
    std::uint32_t next = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      block_starts_[b] = next;
      for (std::size_t part = 0; part < threads; ++part) {
        const std::uint32_t n = at[part * blocks + b];
        at[part * blocks + b] = next;
        next += n;
      }
    }
    block_starts_[blocks] = next;
  };
  auto place = [&](std::size_t part) {
    const auto [from, to] = notes_of(part);
    place_entries(waiting, ids, from, to, at.data() + part * blocks);
  };
  auto fill = [&](std::size_t part) {
    if (sorted) {
      fill_sorted(part, threads);
    } else {
      for (const auto& w : waiting) fill_terms(w, ids(w), part, threads);
    }
    for (std::size_t i = part; i < waiting.size(); i += threads) fill_note(waiting[i], ids(waiting[i]));
  };
  if (threads == 1) {
    if (sorted) {
      count(0);
      start();
      place(0);
    }
    fill(0);
    return;
  }
  // The threads that could be started share the parts, each taking every
  // `sharing`-th; the sort's steps end together.
  auto step = [&, counted = false]() mutable noexcept {
    if (!std::exchange(counted, true)) start();
  };
  std::optional<std::barrier<decltype(step)>> sync;
  std::size_t sharing = 1;
  std::vector<std::exception_ptr> failed(threads);
  auto together = [&] {
    if (sharing > 1) {
      sync->arrive_and_wait();
    } else {
      step();
    }
  };
  auto share = [&](std::size_t first) {
    if (sorted) {
      for (std::size_t part = first; part < threads; part += sharing) count(part);
      together();
      for (std::size_t part = first; part < threads; part += sharing) place(part);
      together();
    }
    try {
      for (std::size_t part = first; part < threads; part += sharing) fill(part);
    } catch (...) {
      failed[first] = std::current_exception();
    }
  };
  {
    std::latch go(1);
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        pool.emplace_back([&, t] {
          go.wait();
          if (t < sharing) share(t);
        });
      } catch (const std::system_error&) {
        break;
      }
      ++sharing;
    }
    try {
      sync.emplace(static_cast<std::ptrdiff_t>(sharing), step);
    } catch (...) {
      sharing = 1;  // the threads leave at once, and this one takes every part
    }
    go.count_down();
    share(0);
  }
  for (auto& f : failed) {
    if (f) std::rethrow_exception(f);
  }
}

template <class Ids>
void Index::count_entries(const std::vector<Waiting>& waiting, Ids&& ids, std::size_t from, std::size_t to,
                          std::uint32_t* counts) {
  for (std::size_t n = from; n < to; ++n) {
    const auto global = ids(waiting[n]);
    for (const auto& [local, tf] : waiting[n].note->counts) ++counts[global[local] >> kBlockBits];
  }
}

template <class Ids>
void Index::place_entries(const std::vector<Waiting>& waiting, Ids&& ids, std::size_t from, std::size_t to,
                          std::uint32_t* at) {
  for (std::size_t n = from; n < to; ++n) {
    const Waiting& w = waiting[n];
    const auto global = ids(w);
    const auto& counts = w.note->counts;
    auto passage = notes_[w.slot].first;
    for (const auto& p : w.note->passages) {
      if (p.count == 0) continue;
      for (std::size_t k = p.first; k < p.first + p.count; ++k) {
        const TermId id = global[counts[k].first];
        entries_[at[id >> kBlockBits]++] = {id, passage, counts[k].second};
      }
      ++passage;
    }
  }
}

// Appends the sorted entries of share `part` of `parts`: a run of blocks
// holding about as many entries as each other share's.
void Index::fill_sorted(std::size_t part, std::size_t parts) {
  const std::size_t blocks = block_starts_.size() - 1;
  const std::size_t total = block_starts_.back();
  auto first_block = [&](std::size_t share) {
    // The first block whose entries start at or past the share's start.
    const std::size_t from = total * share / parts;
    return static_cast<std::size_t>(std::lower_bound(block_starts_.begin(), block_starts_.begin() + blocks, from) -
                                    block_starts_.begin());
  };
  const std::size_t begin = part == 0 ? 0 : first_block(part);
  const std::size_t end = part + 1 == parts ? blocks : first_block(part + 1);
  if (begin >= end) return;
  for (std::size_t e = block_starts_[begin]; e < block_starts_[end]; ++e) {
    const Entry& x = entries_[e];
    auto& post = postings_[x.id];
    // Most entries are two bytes into a list with room for them: written
    // here; `append` takes the others (and grows the list as it would).
    auto& bytes = post.bytes;
    const std::uint32_t step = x.passage - post.last;
    if (step < 0x80 && x.tf < 0x80 && bytes.capacity() - bytes.size() >= 10) {
      bytes.push_back(static_cast<std::uint8_t>(step));
      bytes.push_back(static_cast<std::uint8_t>(x.tf));
      post.last = x.passage;
    } else {
      post.append(x.passage, x.tf);
    }
    ++post.df;
  }
}

void Index::release_fill_room() {
  entries_.reset();
  entries_room_ = 0;
  block_starts_ = std::vector<std::uint32_t>();
}

void Index::shrink_to_fit(std::size_t threads) {
  settle();
  release_fill_room();
  // A short list keeps its few spare bytes: moving it would cost more.
  detail::in_runs(postings_.size(), threads, [this](std::size_t from, std::size_t to) {
    for (std::size_t t = from; t < to; ++t) {
      auto& bytes = postings_[t].bytes;
      if (bytes.capacity() - bytes.size() > kKeptSpareBytes) bytes.shrink_to_fit();
    }
  });
  postings_.shrink_to_fit();
  passages_.shrink_to_fit();
  notes_.shrink_to_fit();
}

bool Index::rename(std::string_view from, std::string_view to) {
  settle();
  if (to.empty() || to.size() > kMaxPathBytes || is_excluded(to) || !contains(from)) return false;
  if (from == to) return true;
  remove(to);
  auto node = by_path_.extract(std::string(from));
  node.key() = std::string(to);
  notes_[node.mapped()].path.assign(to);
  by_path_.insert(std::move(node));
  return true;
}

void Index::rewrite(Postings& p, const std::vector<std::uint32_t>* remap) {
  Postings kept;
  kept.df = p.df;
  kept.bytes.reserve(p.bytes.size());
  p.each([&](std::uint32_t passage, std::uint32_t tf) {
    if (passages_[passage].note == kDead) return;
    kept.append(remap ? (*remap)[passage] : passage, tf);
  });
  kept.bytes.shrink_to_fit();
  p = std::move(kept);
}

bool Index::remove(std::string_view path) {
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return false;
  if (!waiting_.empty()) {
    settle();
    it = by_path_.find(path);
  }
  const std::uint32_t slot = it->second;
  by_path_.erase(it);
  NoteRec& rec = notes_[slot];
  std::uint64_t length = 0;
  for (std::uint32_t i = 0; i < rec.count; ++i) {
    auto& p = passages_[rec.first + i];
    length += p.length;
    p.note = kDead;
  }
  each_term(rec.terms, [&](TermId term, std::uint32_t k) {
    auto& post = postings_[term];
    post.df = saturating_sub(post.df, k);
    post.dead += k;
    if (post.df == 0) {
      post = Postings{};
    } else if (post.dead > post.df) {
      rewrite(post, nullptr);
    }
  });
  passage_count_ = saturating_sub(passage_count_, rec.count);
  total_length_ = saturating_sub(total_length_, length);
  dead_passages_ += rec.count;
  rec = NoteRec{};
  free_notes_.push_back(slot);
  if (dead_passages_ > 65536 && dead_passages_ > passage_count_) compact();
  return true;
}

// Drops the removed passages from the table and every postings list.
void Index::compact() {
  std::vector<std::uint32_t> remap(passages_.size(), kDead);
  std::vector<PassageRec> kept;
  kept.reserve(passage_count_);
  for (std::size_t i = 0; i < passages_.size(); ++i) {
    if (passages_[i].note == kDead) continue;
    remap[i] = static_cast<std::uint32_t>(kept.size());
    kept.push_back(passages_[i]);
  }
  for (auto& post : postings_) {
    if (!post.bytes.empty()) rewrite(post, &remap);
  }
  for (auto& [path, slot] : by_path_) {
    auto& rec = notes_[slot];
    if (rec.count > 0) rec.first = remap[rec.first];
  }
  passages_ = std::move(kept);
  dead_passages_ = 0;
}

std::uint64_t Index::df(std::string_view term) const {
  auto id = lexicon_->find(term);
  if (!id || *id >= postings_.size()) return 0;
  return postings_[*id].df;
}

std::vector<std::string> Index::paths() const {
  std::vector<std::string> out;
  out.reserve(by_path_.size());
  for (const auto& [path, slot] : by_path_) out.push_back(path);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Meta> Index::passages(std::string_view path) const {
  std::vector<Meta> out;
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return out;
  const NoteRec& rec = notes_[it->second];
  for (std::uint32_t i = 0; i < rec.count; ++i) {
    const auto& p = passages_[rec.first + i];
    out.push_back({rec.headings[p.heading], p.start, p.end, p.length});
  }
  return out;
}

std::expected<std::vector<Hit>, error::Error> Index::search_weighted(std::span<const WeightedTerm> terms,
                                                                     std::size_t pool) const {
  if (terms.size() > kMaxWeightedTerms) {
    return std::unexpected(error::Error::too_many_terms(terms.size(), kMaxWeightedTerms));
  }
  std::vector<Hit> out;
  if (pool == 0 || passage_count_ == 0) return out;
  const double n = static_cast<double>(passage_count_);
  const double avgdl = std::max(static_cast<double>(total_length_) / n, 1.0);

  // The query's known terms, each at the entry of its list it has reached
  // (its passage and frequency), until every entry was read.
  struct Cursor {
    const std::uint8_t* next;  // the entry after it
    const std::uint8_t* end;
    std::uint32_t passage = 0;
    std::uint32_t tf = 0;
    double q = 0;
    std::uint64_t bit = 0;
    bool done = false;
    void step() {
      if (next >= end) {
        done = true;
        return;
      }
      passage += get_varint(next);
      tf = get_varint(next);
    }
  };
  std::vector<Cursor> cursors;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const auto& [term, weight] = terms[i];
    bool repeated = false;
    for (std::size_t j = 0; j < i && !repeated; ++j) repeated = terms[j].first == term;
    if (repeated) continue;
    auto id = lexicon_->find(term);
    if (!id || *id >= postings_.size() || postings_[*id].df == 0) continue;
    const auto& post = postings_[*id];
    const double df = static_cast<double>(post.df);
    const double idf = std::log((n - df + 0.5) / (df + 0.5) + 1.0);
    Cursor c{post.bytes.data(), post.bytes.data() + post.bytes.size()};
    c.q = idf * static_cast<double>(weight);
    c.bit = std::uint64_t{1} << i;
    c.step();
    cursors.push_back(c);
  }

  // The passages are scored a block at a time, every term's entries of the
  // block in the query's order (each passage's sum is the one a pass per
  // term would make), so the block's scores stay in the processor's caches.
  // Its passages then compete for the pool: the best `pool` are kept in a
  // heap whose top is the worst of them.
  struct Ranked {
    std::int32_t key;
    std::uint32_t passage;
    std::uint64_t matched;
    double score;
  };
  auto better = [&](const Ranked& x, const Ranked& y) {
    if (x.key != y.key) return x.key > y.key;
    const auto& px = passages_[x.passage];
    const auto& py = passages_[y.passage];
    if (px.note != py.note) {
      const auto& a = notes_[px.note].path;
      const auto& c = notes_[py.note].path;
      if (a != c) return a < c;
    }
    return px.start < py.start;
  };
  constexpr std::size_t kScoredBlock = 8192;
  const std::size_t block = std::min(kScoredBlock, passages_.size());
  std::vector<double> score(block, 0.0);
  std::vector<std::uint64_t> matched(block, 0);
  // By passage of the block: the part of the formula's denominator its
  // length gives, or -1 for a removed passage.
  std::vector<double> norm(block);
  std::vector<std::uint32_t> touched;
  std::vector<Ranked> ranked;
  for (std::size_t base = 0; !cursors.empty(); base += block) {
    // Blocks no term has an entry in are passed over.
    std::size_t first = passages_.size();
    for (const auto& c : cursors) first = std::min<std::size_t>(first, c.passage);
    base = std::max(base, first / block * block);
    if (base >= passages_.size()) break;
    const std::size_t limit = std::min(base + block, passages_.size());
    for (std::size_t i = base; i < limit; ++i) {
      const double dl = passages_[i].length;
      norm[i - base] = passages_[i].note == kDead ? -1.0 : k1 * (1 - b + b * dl / avgdl);
    }
    for (auto& c : cursors) {
      for (; !c.done && c.passage < limit; c.step()) {
        const std::size_t at = c.passage - base;
        if (norm[at] < 0) continue;
        const double tf = c.tf;
        score[at] += tf * c.q * (k1 + 1) / (tf + norm[at]);
        if (matched[at] == 0) touched.push_back(static_cast<std::uint32_t>(at));
        matched[at] |= c.bit;
      }
    }
    for (const auto at : touched) {
      const Ranked r{order::total_key(static_cast<float>(score[at])), static_cast<std::uint32_t>(base + at), matched[at],
                     score[at]};
      score[at] = 0;
      matched[at] = 0;
      if (ranked.size() < pool) {
        ranked.push_back(r);
        std::push_heap(ranked.begin(), ranked.end(), better);
      } else if (better(r, ranked.front())) {
        std::pop_heap(ranked.begin(), ranked.end(), better);
        ranked.back() = r;
        std::push_heap(ranked.begin(), ranked.end(), better);
      }
    }
    touched.clear();
    std::erase_if(cursors, [](const Cursor& c) { return c.done; });
  }
  std::sort_heap(ranked.begin(), ranked.end(), better);
  out.reserve(ranked.size());
  for (const auto& r : ranked) {
    const auto& p = passages_[r.passage];
    const auto& rec = notes_[p.note];
    Hit h;
    h.path = rec.path;
    h.heading = rec.headings[p.heading];
    for (std::size_t t = 0; t < terms.size(); ++t) {
      if (r.matched & (std::uint64_t{1} << t)) h.terms.push_back(terms[t].first);
    }
    h.start = p.start;
    h.end = p.end;
    h.score = static_cast<float>(r.score);
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace knowledge::index
