// The highlighter's default grammars, known here by name, file extensions,
// scope and hidden flag only: they answer lookups and suggestions, and
// their patterns are never run.
#pragma once

#include <span>
#include <string_view>

namespace syntax::defaults {

struct Entry {
  std::string_view name;
  std::string_view extensions;  // separated by spaces
  std::string_view scope;
  bool hidden;
};

std::span<const Entry> entries();

}  // namespace syntax::defaults
