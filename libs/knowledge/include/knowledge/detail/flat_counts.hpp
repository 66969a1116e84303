// Internal to the vocabulary: an open-addressing map from nonzero 64-bit keys to 32-bit counts: linear
// probing, backward-shift deletion, power-of-two capacity at most four fifths full, keys and counts in
// arrays of their own (12 bytes a slot).
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace knowledge::detail {

class FlatCounts {
 public:
  std::size_t size() const { return size_; }

  std::uint32_t get(std::uint64_t key) const {
    if (keys_.empty()) return 0;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      if (keys_[i] == key) return values_[i];
      if (keys_[i] == 0) return 0;
    }
  }

  // Asks for the slots where `key` is looked for first; a later `at` or
  // `get` of it then seldom waits for memory.
  void prefetch(std::uint64_t key) const {
    if (keys_.empty()) return;
    const std::size_t i = home(key);
    __builtin_prefetch(keys_.data() + i);
    __builtin_prefetch(values_.data() + i);
  }

  // The value slot for `key`, inserted with 0 when missing.
  std::uint32_t& at(std::uint64_t key) {
    if ((size_ + 1) * 5 > keys_.size() * 4) grow();
    std::size_t i = home(key);
    for (;; i = (i + 1) & mask_) {
      if (keys_[i] == key) return values_[i];
      if (keys_[i] == 0) break;
    }
    keys_[i] = key;
    values_[i] = 0;
    ++size_;
    return values_[i];
  }

  void erase(std::uint64_t key) {
    if (keys_.empty()) return;
    std::size_t i = home(key);
    for (;; i = (i + 1) & mask_) {
      if (keys_[i] == key) break;
      if (keys_[i] == 0) return;
    }
    // Shift later members of the run back so no probe chain breaks.
    std::size_t j = i;
    for (;;) {
      j = (j + 1) & mask_;
      if (keys_[j] == 0) break;
      const std::size_t h = home(keys_[j]);
      const bool movable = i <= j ? (h <= i || h > j) : (h <= i && h > j);
      if (movable) {
        keys_[i] = keys_[j];
        values_[i] = values_[j];
        i = j;
      }
    }
    keys_[i] = 0;
    values_[i] = 0;
    --size_;
  }

  // Empties the map, keeping its room when that is small.
  void clear() {
    if (keys_.size() > 4096) {
      keys_.clear();
      keys_.shrink_to_fit();
      values_.clear();
      values_.shrink_to_fit();
      mask_ = 0;
    } else if (size_ != 0) {
      std::fill(keys_.begin(), keys_.end(), 0);
    }
    size_ = 0;
  }

  // The same for a map that holds exactly `keys` (each once, nothing ever
  // erased): a few keys are cleared where they are, not the whole room.
  // Each key is in the run of taken slots that holds its home slot, after
  // that slot, so clearing the runs from the keys' homes on clears them all.
  void clear(std::span<const std::uint64_t> keys) {
    if (keys_.size() > 4096 || keys.size() * 8 > keys_.size()) {
      clear();
      return;
    }
    for (const std::uint64_t key : keys) {
      for (std::size_t i = home(key); keys_[i] != 0; i = (i + 1) & mask_) keys_[i] = 0;
    }
    size_ = 0;
  }

 private:
  std::size_t home(std::uint64_t key) const {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key) & mask_;
  }

  void grow() {
    std::vector<std::uint64_t> old_keys = std::move(keys_);
    std::vector<std::uint32_t> old_values = std::move(values_);
    const std::size_t capacity = old_keys.empty() ? 1024 : old_keys.size() * 2;
    keys_.assign(capacity, 0);
    values_.assign(capacity, 0);
    mask_ = capacity - 1;
    size_ = 0;
    for (std::size_t k = 0; k < old_keys.size(); ++k) {
      if (old_keys[k] != 0) at(old_keys[k]) = old_values[k];
    }
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace knowledge::detail
