// Loading many documents into an empty search index on several threads at
// once, with the result `SearchIndex::put` gives for the same documents in
// the same order: the same term ids, document numbers, postings and totals.
//
// Interning is split so that no thread waits for a merge while documents
// arrive: the workers intern the terms of the documents they built into a
// dictionary sharded by hash, each shard under a lock of its own, noting
// where each term was first seen (`prepare`); the owning thread only files
// the documents in order (`add`); and `finish` gives the terms the index's
// ids in the order they were first seen, then re-keys the documents and
// fills the postings on several threads.
//
// Threads: `prepare` runs on any thread, one call per document, with each
// worker number used by one thread at a time; `add` and `finish` run on the
// owning thread, and every `prepare` of an added document happens before its
// `add` (the caller hands documents over with release/acquire). The index is
// not used otherwise while loading. Documents must come fresh from a
// `DocBuilder`; a document prepared but never added leaves only its terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "index/search/doc.hpp"
#include "index/search/search_index.hpp"

namespace vt::index::search {

class Loader {
 public:
  // `index` must hold no documents (`SearchIndex::loadable`); `workers`
  // bounds the worker numbers given to `prepare`.
  Loader(SearchIndex& index, std::size_t workers, std::size_t count);
  ~Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // On worker `worker`: interns the terms of the document queued at `seq`
  // (its place in the order of `add`).
  void prepare(std::size_t worker, std::uint32_t seq, doc::Doc& document);
  // On the owning thread, in queue order: stores a prepared document; a
  // document already stored at the same path is replaced, as by `put`.
  void add(doc::Doc&& document);
  // Re-keys every stored document to the index's ids and fills the
  // postings, on up to `threads` threads. The loader is spent afterwards.
  void finish(std::size_t threads);

 private:
  struct Shard;
  struct Scratch;
  using Counts = std::vector<std::vector<std::uint32_t>>;  // per part of the documents, per term
  void merge_dictionaries();
  void rekey_documents(Counts& counts);
  void fill_postings(Counts& counts);

  SearchIndex& index_;
  std::vector<std::unique_ptr<Shard>> shards_;
  std::vector<std::unique_ptr<Scratch>> scratch_;  // by worker number
};

}  // namespace vt::index::search
