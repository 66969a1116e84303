// Link resolution: which indexed note or file a link names, decided when
// asked, from the index's lookup maps only.
#include <algorithm>

#include "index/index.hpp"
#include "index/reading/path.hpp"
#include "lower.hpp"
#include "markdown/links.hpp"
#include "text/unicode.hpp"
#include "text/ascii.hpp"

namespace vt::index::index {

namespace {

namespace path = reading::path;

// A path without a slash lies in the vault's root, given as an empty folder; "a/b/c.md" gives
// "a/b".
std::string_view folder_of(std::string_view p) {
  std::size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : p.substr(0, slash);
}

// Leading folder names shared by two folders (an empty folder is one empty
// segment).
std::size_t shared_segments(std::string_view a, std::string_view b) {
  // Segments are compared pairwise from the left, ignoring ASCII case: "a/b/c" and "A/b/d" share
  // 2, "" and "a" share 0, and two empty folders share 1.
  std::size_t count = 0;
  while (true) {
    std::size_t ea = a.find('/'), eb = b.find('/');
    if (!text::ascii_iequals(a.substr(0, ea), b.substr(0, eb))) return count;
    ++count;
    // This return must come before the prefixes are removed: npos + 1 wraps to 0, so nothing would
    // be dropped and two equal last segments would be compared forever.
    if (ea == std::string_view::npos || eb == std::string_view::npos) return count;
    a.remove_prefix(ea + 1);
    b.remove_prefix(eb + 1);
  }
}

// Only whole segments count: "a/../b" has one, "a/..b" has none.
bool has_dot_segment(std::string_view t) {
  std::size_t start = 0;
  while (start <= t.size()) {
    std::size_t end = t.find('/', start);
    if (end == std::string_view::npos) end = t.size();
    std::string_view seg = t.substr(start, end - start);
    if (seg == "." || seg == "..") return true;
    start = end + 1;
  }
  return false;
}

// The key a relative target names from the source's folder; none when it
// climbs out of the vault or names the root itself.
std::optional<std::string> relative_key(std::string_view source, std::string_view target) {
  // The stack starts as the source's folders and the target's segments are applied to it. From
  // "a/b/n.md", target "../C.md" goes from [a, b] to [a] to [a, C.md], which gives the key "a/c".
  // The entries are views into `source` and `target`, so nothing is copied until the join.
  std::vector<std::string_view> stack;
  std::string_view from = folder_of(text::trim(source));
  std::size_t start = 0;
  while (!from.empty() && start <= from.size()) {
    std::size_t end = from.find('/', start);
    if (end == std::string_view::npos) end = from.size();
    if (end > start) stack.push_back(from.substr(start, end - start));
    start = end + 1;
  }
  start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view seg = target.substr(start, end - start);
    start = end + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // Nothing left to pop means the target steps above the vault's root, as "../x" does from
      // "n.md".
      if (stack.empty()) return std::nullopt;
      stack.pop_back();
      continue;
    }
    stack.push_back(seg);
  }
  if (stack.empty()) return std::nullopt;
  std::string joined;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i) joined.push_back('/');
    joined.append(stack[i]);
  }
  return detail::lower(path::base(joined));
}

}  // namespace

// The way goes in front as one byte, so equal keys reached by different ways, such as Name "a" and
// Root "a", stay distinct strings.
std::string LinkKey::joined() const {
  std::string out;
  out.reserve(key.size() + 1);
  out.push_back(static_cast<char>(way));
  out.append(key);
  return out;
}

// Settles how a link is looked up without consulting the maps; `find` does that later. From
// "a/n.md", the Markdown target "b/c.md" gives Path "a/b/c", the wiki target "b/c.md" gives Path
// "b/c", "/b" gives Root "b" and "c" gives Name "c".
LinkKey Index::link_key(std::string_view source, std::string_view target_raw, model::LinkKind kind) {
  using Way = LinkKey::Way;
  std::string_view target = text::trim(target_raw);
  if (target.empty()) return {Way::Self, {}};
  // Dot segments are tested before the leading slash, so such targets reach `relative_key`
  // whatever their kind. A Markdown target without a slash does not, and is looked up by name like
  // a wiki link.
  if (has_dot_segment(target) ||
      (target.front() != '/' && kind == model::LinkKind::Markdown && target.find('/') != std::string_view::npos)) {
    auto key = relative_key(source, target);
    if (!key) return {Way::None, {}};
    return {Way::Path, std::move(*key)};
  }
  if (target.front() == '/') return {Way::Root, detail::lower(path::base(text::trim(target.substr(1))))};
  const Way way = target.find('/') == std::string_view::npos ? Way::Name : Way::Path;
  return {way, detail::lower(path::base(target))};
}

std::optional<std::string_view> Index::find(const LinkKey& k, std::string_view source) const {
  using Way = LinkKey::Way;
  switch (k.way) {
    case Way::Self: {
      std::string_view t = text::trim(source);
      // An exact path wins. The view returned is of the map's own key, not of the caller's
      // `source`.
      if (auto it = notes_.find(t); it != notes_.end()) return std::string_view(it->first);
      // A source that is a file and not a note has no self to link to; without this check the key
      // lookup below could give a note that shares its lower-cased base.
      if (files_.contains(t)) return std::nullopt;
      const std::string_view* found = by_path_.find(detail::lower(path::base(t)));
      if (!found || !notes_.contains(*found)) return std::nullopt;
      return *found;
    }
    case Way::None:
      return std::nullopt;
    case Way::Root:
      if (const std::string_view* found = by_path_.find(k.key)) return *found;
      return std::nullopt;
    case Way::Path:
      return pick(k.key, source);
    case Way::Name:
      // Aliases are asked only after paths and suffixes fail, so an alias cannot take a link away
      // from a path that matches.
      if (auto found = pick(k.key, source)) return found;
      if (const Views* named = by_alias_.find(k.key)) return best(source, *named);
      return std::nullopt;
  }
  return std::nullopt;
}

// Asks the same maps as `find` for each way, without choosing among candidates, so a change to
// either must be made in both. Self is true without a lookup, though `find` may still give none
// for it.
bool Index::findable(LinkKey::Way way, std::string_view key) const {
  using Way = LinkKey::Way;
  switch (way) {
    case Way::Self:
      return true;
    case Way::None:
      return false;
    case Way::Root:
      return by_path_.contains(key);
    case Way::Path:
      return by_path_.contains(key) || by_suffix_.contains(key);
    case Way::Name:
      return by_path_.contains(key) || by_suffix_.contains(key) || by_alias_.contains(key);
  }
  return false;
}

// Chooses the candidate whose folder shares the most leading segments with the source's. From
// "a/b/n.md", "x.md" scores 0, "a/x.md" 1 and "a/b/x.md" 2. A tie keeps the earlier candidate, so
// their order matters. `candidates` must not be empty, since its front is read.
std::string_view Index::best(std::string_view source, const Views& candidates) const {
  std::string_view from = folder_of(text::trim(source));
  std::string_view winner = candidates.front();
  std::size_t top = 0;
  bool first = true;
  for (std::string_view c : candidates) {
    std::size_t n = shared_segments(from, folder_of(c));
    if (first || n > top) {
      winner = c;
      top = n;
      first = false;
    }
  }
  return winner;
}

// A hit in `by_path_` returns at once; the `by_suffix_` candidates are ranked by folder only when
// it misses, so nearness to the source never overrides it.
std::optional<std::string_view> Index::pick(std::string_view key, std::string_view source) const {
  if (const std::string_view* found = by_path_.find(key)) return *found;
  if (const Views* ending = by_suffix_.find(key)) return best(source, *ending);
  return std::nullopt;
}

bool Index::subpath_ok(std::string_view p, std::optional<std::string_view> subpath) const {
  if (!subpath || text::trim(*subpath).empty()) return true;
  auto it = notes_.find(p);
  // Only notes have anchors to check, so a subpath on any other path is accepted.
  if (it == notes_.end()) return true;
  std::string wanted;
  // "^Ab1" is looked up as "^ab1", keeping its mark; other subpaths go through `anchor` first.
  // Reading the front is fine here because a blank subpath has already returned.
  if (subpath->front() == '^') {
    wanted.push_back('^');
    wanted.append(detail::lower(subpath->substr(1)));
  } else {
    wanted = detail::lower(markdown::links::anchor(*subpath));
  }
  return it->second.anchors.contains(wanted);
}

model::Resolution Index::resolve_parts(std::string_view source, std::string_view target,
                                       std::optional<std::string_view> subpath, model::LinkKind kind) const {
  auto found = find(link_key(source, target, kind), source);
  if (!found) return {};
  // The path is copied out of the index, so the result does not depend on the index's storage.
  return model::Resolution{std::string(*found), subpath_ok(*found, subpath)};
}

model::Resolution Index::resolve(std::string_view source, std::string_view link) const {
  std::string_view t = text::trim(link);
  if (t.starts_with("![[")) t.remove_prefix(3);
  else if (t.starts_with("[[")) t.remove_prefix(2);
  if (t.ends_with("]]")) t.remove_suffix(2);
  markdown::links::LinkTarget parts = markdown::links::parse_link_target(t);
  // The brackets are optional: "[[a]]", "![[a]]" and "a" resolve alike. Passing an embed as Wiki
  // changes nothing, as `link_key` singles out only Markdown.
  return resolve_parts(source, parts.target, parts.subpath, model::LinkKind::Wiki);
}

}  // namespace vt::index::index
