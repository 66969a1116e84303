#include "knowledge/lexicon.hpp"

namespace knowledge {

TermId Lexicon::intern(std::string_view term) {
  if (auto it = ids_.find(term); it != ids_.end()) return it->second;
  const auto id = static_cast<TermId>(texts_.size());
  auto [it, added] = ids_.emplace(std::string(term), id);
  texts_.push_back(&it->first);
  return id;
}

std::optional<TermId> Lexicon::find(std::string_view term) const {
  if (auto it = ids_.find(term); it != ids_.end()) return it->second;
  return std::nullopt;
}

}  // namespace knowledge
