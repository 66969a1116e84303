// Interned terms: each distinct term text gets a small integer id, shared
// by the passage index and the learned vocabulary of one session so that
// both count and store integers. Ids are dense from 0 and never reused or
// forgotten while the lexicon lives. Not thread-safe: it is used on the
// thread that owns the index and the vocabulary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace knowledge {

using TermId = std::uint32_t;

class Lexicon {
 public:
  TermId intern(std::string_view term);
  std::optional<TermId> find(std::string_view term) const;
  std::string_view text(TermId id) const { return *texts_[id]; }
  std::size_t size() const { return texts_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, TermId, Hash, std::equal_to<>> ids_;
  std::vector<const std::string*> texts_;  // keys of `ids_`, which never move
};

using SharedLexicon = std::shared_ptr<Lexicon>;

}  // namespace knowledge
