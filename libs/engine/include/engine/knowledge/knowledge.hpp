// The session's knowledge-retrieval state: the passage index and the
// learned vocabulary (sharing one lexicon of terms), when the index was last
// completed and how long the last search took. Changed only through the
// session's knowledge upkeep and the knowledge commands; nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/index.hpp"
#include "knowledge/lexicon.hpp"
#include "knowledge/vocab.hpp"

namespace engine::vault::session {
class KnowledgeFeed;
}

namespace engine::knowledge {

struct Knowledge {
  Knowledge() : Knowledge(std::make_shared<::knowledge::Lexicon>()) {}

  std::optional<std::uint64_t> built_at;        // Unix seconds of the last completed build
  std::optional<std::uint64_t> last_search_ms;  // absent before the first knowledge search
  ::knowledge::SharedLexicon lexicon;
  ::knowledge::index::Index index;
  ::knowledge::vocab::Vocab vocab;
  // The vocabulary was read from the cache file and not yet confirmed.
  bool vocab_from_cache = false;
  // A learned vocabulary whose cache file could not be written yet (a build
  // on a read-only session whose result a writable one takes over).
  bool cache_due = false;
  // Off only where the open is measured without the knowledge build: the
  // upkeep then does nothing and the cache is neither read nor written.
  bool enabled = true;
  // The cache file's text, read at the start of a build and taken into the
  // vocabulary when the build first learns a note.
  std::optional<std::string> cache_text;
  // Set while a build on several workers takes the notes into the index and
  // vocabulary on a thread of their own.
  vault::session::KnowledgeFeed* feed = nullptr;
  // Set between a build's settling (beside the other indexes' ends) and its
  // end: the vocabulary learned, or read from a cache holding exactly the
  // indexed notes, and the room kept for growth given back.
  bool settled = false;

  void set_excluded(std::vector<std::string> folders) { index.set_excluded(std::move(folders)); }
  // A fresh, empty index and vocabulary with the given exclusions.
  void reset(std::vector<std::string> excluded) {
    lexicon = std::make_shared<::knowledge::Lexicon>();
    index = ::knowledge::index::Index(lexicon);
    vocab = ::knowledge::vocab::Vocab(lexicon);
    vocab_from_cache = false;
    settled = false;
    cache_text.reset();
    set_excluded(std::move(excluded));
  }

 private:
  explicit Knowledge(::knowledge::SharedLexicon l) : lexicon(l), index(l), vocab(l) {}
};

}  // namespace engine::knowledge
