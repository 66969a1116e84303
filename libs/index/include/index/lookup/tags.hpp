// The tag tree of a vault: nested tags (project/alpha lies below project)
// with the number of notes at every level. Built on demand, owned by the
// caller; every node list is sorted by name with no repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vt::index::lookup::tags {

struct TagNode {
  std::string name;  // full lower-cased tag path of this level
  std::uint64_t count = 0;  // notes carrying this tag or one below; saturating
  std::vector<TagNode> children;
  bool operator==(const TagNode&) const = default;
};

struct TagTree {
  std::vector<TagNode> roots;
  std::size_t len() const;  // nodes at every depth
  bool operator==(const TagTree&) const = default;
};

}  // namespace vt::index::lookup::tags
