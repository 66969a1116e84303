// Loading many documents into an empty search index on several threads at
// once, with the result `SearchIndex::put` gives for the same documents in
// the same order: the same term ids, document numbers, postings and totals.
//
// Interning is split so that no thread waits for a merge while documents
// arrive: each worker builds its documents with a vocabulary of its own
// (`vocabulary`), kept from one document to the next, which notes where each
// term was first met; the owning thread only files the documents in order
// (`add`); and `finish` merges the vocabularies, gives the terms the index's
// ids in the order they were first met (the order `put` meets them in), then
// re-keys the documents and fills the postings, all on several threads.
//
// Threads: a worker number is used by one thread at a time, and the
// document built with a vocabulary is built on that thread; `add` and
// `finish` run on the owning thread, and every document added was built
// before its `add` (the caller hands documents over with release/acquire).
// The index is not used otherwise while loading. Every document added must
// have been built with one of this loader's vocabularies (or have no terms);
// a document built but never added leaves only its terms. At most 16
// workers, each meeting at most 2^28 distinct terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "index/search/doc.hpp"
#include "index/search/search_index.hpp"
#include "index/search/terms.hpp"

namespace vt::index::search {

class Loader {
 public:
  static constexpr std::size_t MAX_WORKERS = 16;

  // `index` must hold no documents nor terms (`SearchIndex::loadable`);
  // `workers` (at most `MAX_WORKERS`) bounds the worker numbers given to
  // `vocabulary`.
  Loader(SearchIndex& index, std::size_t workers, std::size_t count);
  ~Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // On worker `worker`: the vocabulary to build the document queued at `seq`
  // (its place in the order of `add`) with.
  Vocabulary& vocabulary(std::size_t worker, std::uint32_t seq);
  // On the owning thread, in queue order: stores a built document; a
  // document already stored at the same path is replaced, as by `put`.
  void add(doc::Doc&& document);
  // Gives the terms the index's ids, re-keys every stored document and fills
  // the postings, on up to `threads` threads. The loader is spent afterwards.
  void finish(std::size_t threads);

 private:
  struct Worker;
  struct Merge;
  // The steps of `finish`.
  void sort_into_shards(Merge& m, std::size_t worker);
  void merge_shard(Merge& m, std::size_t shard);
  void rank_run(Merge& m, std::size_t shard, std::size_t begin, std::size_t end);
  void intern_in_order(Merge& m);
  void translate(Merge& m, std::size_t worker);
  void group_by_worker(Merge& m);
  void rekey_run(Merge& m, std::size_t run, SearchIndex::Scratch& scratch);
  void count_part(Merge& m, std::size_t part);
  void size_postings(Merge& m, std::size_t begin, std::size_t end);
  void band_terms(Merge& m);
  void fill_postings(Merge& m, std::size_t part);

  SearchIndex& index_;
  std::vector<std::unique_ptr<Worker>> workers_;  // by worker number
};

}  // namespace vt::index::search
