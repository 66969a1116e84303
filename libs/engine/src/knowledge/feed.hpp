// Takes the notes into the session's passage index and vocabulary strictly
// in the order they are pushed, a batch at a time: on threads of their own
// (a few that analyse a batch's notes not yet analysed, the index's, which
// fills a batch's postings on a few more, the vocabulary's, which learns
// each batch after the index took it, and one that frees the analyses once
// both are done with them), while the merging thread goes on with the other
// indexes; or on the pushing thread. Either way the notes of a batch are
// analysed one after another on a thread that does nothing else meanwhile,
// so what analysing keeps (the words it has seen) stays in the processor's
// caches. While a feed lives, nothing but it touches the session's
// knowledge state; `finish` takes or waits for every pushed note.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/vault/indexing.hpp"

namespace engine::vault::session {

class Session;

class KnowledgeFeed {
 public:
  KnowledgeFeed(Session& session, bool threaded);
  // The same for `coming` notes to be pushed (the queue's length above).
  KnowledgeFeed(Session& session, bool threaded, std::size_t coming);
  ~KnowledgeFeed();
  KnowledgeFeed(const KnowledgeFeed&) = delete;
  KnowledgeFeed& operator=(const KnowledgeFeed&) = delete;

  // The note's analysis, or its text to analyse when it has none.
  void push(const std::string& path, std::optional<indexing::KnowledgeTerms>&& terms,
            std::shared_ptr<const std::string> text);
  // No note is pushed after this: the feed takes the last ones at once,
  // without waiting for `finish`.
  void close();
  // Waits until every pushed note is taken; what the thread threw is thrown
  // here.
  void finish();

 private:
  struct Item {
    std::string path;
    std::optional<indexing::KnowledgeTerms> terms;
    std::shared_ptr<const std::string> text;
    std::uint8_t then = 0;  // what the vocabulary does with it, once the index took it
  };
  void run();
  void index();
  void learn();
  void release();
  void stop();
  // Analyses the notes of the batch that have no analysis: all of them, or
  // runs of neighbouring notes taken from `next` until none is left.
  void analyse(std::vector<Item>& batch, std::atomic<std::size_t>* next);
  // The same over the feed's own thread and its helpers.
  void analyse_all(std::vector<Item>& batch);
  void help();
  // Takes the batch, its postings filled on up to `fillers` threads.
  void take(std::vector<Item>& batch, std::size_t fillers);
  // How many threads fill the batch's postings, at most `most`; `pushed`
  // once no note is pushed after it.
  static std::size_t fillers_for(const std::vector<Item>& batch, std::size_t most, bool pushed);

  Session& session_;
  std::size_t fillers_;  // most threads filling a batch's postings (a long one, or once the pushing ended)
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable room_;
  std::vector<Item> queue_;  // waiting for the thread, or the batch being gathered
  bool closing_ = false;
  std::exception_ptr failed_;
  std::thread thread_;

  // Batches one of the feed's threads hands to the next.
  struct Handoff {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable room;
    std::deque<std::vector<Item>> batches;
    std::size_t notes = 0;  // in `batches`
    bool closing = false;
    // Queues the batch once fewer than `most` notes wait.
    void put(std::vector<Item>&& batch, std::size_t most);
    // The next batch; false once closed with none left. `last` tells
    // whether no batch is put after it.
    bool get(std::vector<Item>& batch, bool* last = nullptr);
    void close();
  };

  // Threads that analyse a batch beside the feed's own; they keep what
  // analysing learned of the words from one batch to the next.
  struct Helpers {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::vector<Item>* batch = nullptr;
    std::atomic<std::size_t> next{0};  // the first note no thread took yet
    std::uint64_t round = 0;           // of the batch to analyse
    std::size_t busy = 0;     // helpers still analysing it
    bool closing = false;
  } helpers_;
  std::vector<std::thread> helper_threads_;

  // Batches analysed, waiting for the index's thread.
  Handoff indexing_;
  std::atomic<bool> pushed_all_{false};  // the feed's thread has taken the last notes pushed
  std::exception_ptr index_failed_;
  std::thread indexer_;

  // Batches the index took, waiting for the vocabulary's thread.
  Handoff learning_;
  std::exception_ptr learn_failed_;
  std::vector<std::string> unrecorded_;  // notes the vocabulary could not record at all
  std::thread learner_;

  // Batches the vocabulary learned, waiting for their analyses to be freed.
  Handoff releasing_;
  std::thread releaser_;
};

}  // namespace engine::vault::session
