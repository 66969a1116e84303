// The out-of-line part of an item (see `detail::ExtraHolder`).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tomldoc/item.hpp"

namespace tomldoc::detail {

// `is_transparent` here and `std::equal_to<>` in the map let a `string_view` be looked up without
// first building a `std::string` from it.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct KeyIndex {
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> slots;
  std::size_t built_for = 0;  // entries [0, built_for) are indexed
};

struct Extra {
  DateTime datetime;
  std::optional<std::string> trailing;
  bool trailing_comma = false;
  std::int64_t position = -1;
  std::vector<Key> header;
  std::optional<std::string> eol;
  std::unique_ptr<KeyIndex> index;  // never copied: rebuilt on demand

  Extra() = default;
  // Written out because the `unique_ptr` member rules out a default copy. A new field has to be
  // added here and in the assignment below, or copies lose it.
  Extra(const Extra& o)
      : datetime(o.datetime),
        trailing(o.trailing),
        trailing_comma(o.trailing_comma),
        position(o.position),
        header(o.header),
        eol(o.eol) {}
  Extra& operator=(const Extra& o) {
    if (this != &o) {
      datetime = o.datetime;
      trailing = o.trailing;
      trailing_comma = o.trailing_comma;
      position = o.position;
      header = o.header;
      eol = o.eol;
      // The slots describe the entries held before the assignment, so the next lookup must build
      // them anew.
      index.reset();
    }
    return *this;
  }
};

}  // namespace tomldoc::detail
