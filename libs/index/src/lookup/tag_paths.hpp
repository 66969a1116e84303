// The tag paths a note's tags name: for each tag, every leading run of its
// `/`-separated parts (trimmed, empty ones dropped, at most `MAX_LEVELS`
// deep), lower-cased and joined with `/`. The tag tree has one node per
// distinct path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lower.hpp"
#include "text/unicode.hpp"

namespace vt::index::lookup::tags {

// Deeper levels are ignored, which bounds the recursion over the tree (and
// its destruction) whatever a note holds.
inline constexpr std::size_t MAX_LEVELS = 256;

// Calls `each(path)` for every tag path of `tags`, shortest first per tag;
// a path may come more than once. `name` is scratch space.
template <class Each>
void each_tag_path(const std::vector<std::string>& tags, std::string& name, Each&& each) {
  for (const std::string& tag : tags) {
    name.clear();
    std::string_view t = tag;
    std::size_t start = 0;
    std::size_t levels = 0;
    while (start <= t.size() && levels < MAX_LEVELS) {
      std::size_t end = t.find('/', start);
      if (end == std::string_view::npos) end = t.size();
      std::string_view part = text::trim(t.substr(start, end - start));
      start = end + 1;
      if (part.empty()) continue;
      if (levels++ > 0) name += '/';
      name += detail::lower(part);
      each(std::string_view(name));
    }
  }
}

}  // namespace vt::index::lookup::tags
