// The errors of knowledge retrieval: one enumeration shared by cutting
// notes, the passage index, the learned vocabulary and its cache. The
// display text of each kind is `message()`; nothing else is shown.
#pragma once

#include <cstdint>
#include <string>

namespace knowledge::error {

struct Error {
  enum class Kind {
    NoteTooLarge,  // size, limit
    IndexFull,     // limit
    TooManyTerms,  // size (the count), limit
    InvalidPath,
    Excluded,      // text: the path
    InvalidCache,  // text: the reason
  };

  Kind kind = Kind::InvalidPath;
  std::uint64_t size = 0;
  std::uint64_t limit = 0;
  std::string text;

  // "note of {} bytes exceeds the {} byte limit", "the index is full ({}
  // passages)", "query has {} terms, the limit is {}", "invalid note path",
  // "path is excluded from the knowledge index: {}", "invalid vocabulary
  // cache: {}".
  std::string message() const;

  static Error note_too_large(std::uint64_t size, std::uint64_t limit) { return {Kind::NoteTooLarge, size, limit, {}}; }
  static Error index_full(std::uint64_t limit) { return {Kind::IndexFull, 0, limit, {}}; }
  static Error too_many_terms(std::uint64_t count, std::uint64_t limit) { return {Kind::TooManyTerms, count, limit, {}}; }
  static Error invalid_path() { return {Kind::InvalidPath, 0, 0, {}}; }
  static Error excluded(std::string path) { return {Kind::Excluded, 0, 0, std::move(path)}; }
  static Error invalid_cache(std::string reason) { return {Kind::InvalidCache, 0, 0, std::move(reason)}; }

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace knowledge::error
