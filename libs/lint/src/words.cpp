#include "lint/words.hpp"

namespace lint::words {

namespace {

std::uint64_t slot_of(std::uint64_t hash, std::uint32_t id) { return (hash & 0xFFFFFFFF00000000u) | (std::uint64_t{id} + 1); }

}  // namespace

std::optional<std::uint32_t> WordTable::find(std::string_view word, std::uint64_t hash) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t high = hash & 0xFFFFFFFF00000000u;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return std::nullopt;
    const auto id = static_cast<std::uint32_t>(slot - 1);
    if ((slot & 0xFFFFFFFF00000000u) == high && (*this)[id] == word) return id;
  }
}

std::pair<std::uint32_t, bool> WordTable::intern(std::string_view word, std::uint64_t hash) {
  if (2 * (ends_.size() + 1) > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t high = hash & 0xFFFFFFFF00000000u;
  std::size_t i = hash & mask;
  for (;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) break;
    const auto id = static_cast<std::uint32_t>(slot - 1);
    if ((slot & 0xFFFFFFFF00000000u) == high && (*this)[id] == word) return {id, false};
  }
  const auto id = static_cast<std::uint32_t>(ends_.size());
  bytes_.append(word);
  ends_.push_back(bytes_.size());
  hashes_.push_back(hash);
  slots_[i] = slot_of(hash, id);
  return {id, true};
}

void WordTable::grow() {
  // A note has some hundreds of distinct words: start at 256 slots.
  std::vector<std::uint64_t> slots(slots_.empty() ? 256 : 2 * slots_.size(), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::uint32_t id = 0; id < ends_.size(); ++id) {
    std::size_t i = hashes_[id] & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = slot_of(hashes_[id], id);
  }
  slots_ = std::move(slots);
}

}  // namespace lint::words
