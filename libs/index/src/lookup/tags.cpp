// The tag tree and the notes of a tag.
#include "index/lookup/tags.hpp"

#include <limits>
#include <map>
#include <unordered_set>

#include "index/index.hpp"
#include "tag_paths.hpp"
#include "lower.hpp"
#include "text/unicode.hpp"

namespace vt::index {

namespace lookup::tags {

namespace {

// Recurses once per level; a tree made by `Index::tags` is at most `MAX_LEVELS` deep.
std::size_t count_nodes(const std::vector<TagNode>& nodes) {
  std::size_t n = nodes.size();
  for (const TagNode& t : nodes) n += count_nodes(t.children);
  return n;
}

// One level while the tree is built; a map keeps names sorted and unique.
struct Building {
  // Counts notes, not uses of the tag: `increment` adds at most one per note.
  std::uint64_t count = 0;
  std::map<std::string, Building> children;
};

// Adds one note to every node along a tag's path. `seen` holds the full paths already counted for
// this note, so one tagged both "a/b" and "a/c" adds 1 to "a", 1 to "a/b" and 1 to "a/c".
void increment(std::map<std::string, Building>& level, const std::vector<std::string>& parts, std::size_t first,
               const std::string& prefix, std::unordered_set<std::string>& seen) {
  // Iterative descent: one level per part.
  std::map<std::string, Building>* list = &level;
  std::string name = prefix;
  for (std::size_t i = first; i < parts.size(); ++i) {
    name = name.empty() ? parts[i] : name + "/" + parts[i];
    // Creates the node with a count of 0 if it is new. Map nodes do not move when others are
    // inserted, so `list` stays valid on the way down.
    Building& node = (*list)[name];
    if (seen.insert(name).second && node.count != std::numeric_limits<std::uint64_t>::max()) ++node.count;
    list = &node.children;
  }
}

// Copies the map into vectors depth first, keeping its sorted order. Each node carries only its
// own part as name, not its full path.
std::vector<TagNode> finish(std::map<std::string, Building>& level) {
  std::vector<TagNode> out;
  out.reserve(level.size());
  for (auto& [name, b] : level) out.push_back(TagNode{name, b.count, finish(b.children)});
  return out;
}

std::string_view strip_hashes(std::string_view t) {
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  return t;
}

}  // namespace

std::size_t TagTree::len() const { return count_nodes(roots); }

}  // namespace lookup::tags

namespace index {

lookup::tags::TagTree Index::tags() const {
  std::map<std::string, lookup::tags::Building> roots;
  std::unordered_set<std::string> seen;
  std::vector<std::string> parts;
  for (const auto& [p, n] : notes_) {
    // Cleared for each note, as it only guards against counting one note twice; `roots` gathers
    // over all notes.
    seen.clear();
    for (const std::string& tag : n.info.tags) {
      parts.clear();
      std::string_view t = tag;
      std::size_t start = 0;
      while (start <= t.size()) {
        std::size_t end = t.find('/', start);
        if (end == std::string_view::npos) end = t.size();
        std::string_view part = text::trim(t.substr(start, end - start));
        // Parts past the limit are dropped, which bounds the recursion in `finish`. " A / b//c"
        // gives [a, b, c].
        if (!part.empty() && parts.size() < lookup::tags::MAX_LEVELS) parts.push_back(detail::lower(part));
        start = end + 1;
      }
      if (!parts.empty()) lookup::tags::increment(roots, parts, 0, {}, seen);
    }
  }
  return lookup::tags::TagTree{lookup::tags::finish(roots)};
}

std::size_t Index::tag_count() const {
  // The count is cached from a const method, so whatever changes the notes' tags has to reset
  // `tag_count_` or the old number is returned.
  if (tag_count_) return *tag_count_;
  // A node is named by its full lower-cased path.
  lookup::KeyMap<char> seen;
  std::string name;
  for (const auto& [p, n] : notes_) {
    // Counts distinct paths, the same nodes `tags` would build, without building the tree.
    lookup::tags::each_tag_path(n.info.tags, name, [&](std::string_view path) { seen.get(path, hash(path)); });
  }
  tag_count_ = seen.size();
  return *tag_count_;
}

std::vector<std::string_view> Index::notes_with_tag(std::string_view tag, bool nested) const {
  std::vector<std::string_view> out;
  std::string wanted = detail::lower(lookup::tags::strip_hashes(text::trim(tag)));
  // A tag that is blank or only hashes matches nothing.
  if (wanted.empty()) return out;
  for (const auto& [p, n] : notes_) {
    for (const std::string& t : n.info.tags) {
      std::string have = detail::lower(lookup::tags::strip_hashes(text::trim(t)));
      // The slash test keeps "work" from matching "workshop" while "work/x" still counts as
      // nested. The size test goes first so that the byte at `wanted.size()` lies inside `have`.
      if (have == wanted ||
          (nested && have.size() > wanted.size() && have.starts_with(wanted) && have[wanted.size()] == '/')) {
        out.push_back(p);
        // One matching tag is enough; going on could list the note twice.
        break;
      }
    }
  }
  return out;
}

}  // namespace index

}  // namespace vt::index
