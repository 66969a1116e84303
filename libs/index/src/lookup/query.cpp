// The three link questions: outgoing links, backlinks, unresolved links.
// Every stored link is resolved afresh, so answers follow every change.
#include <algorithm>
#include <unordered_map>

#include "index/index.hpp"
#include "index/reading/path.hpp"

namespace vt::index::index {

std::vector<model::ResolvedLink> Index::outgoing(std::string_view p) const {
  std::vector<model::ResolvedLink> out;
  const model::NoteInfo* n = note(p);
  if (!n) return out;
  out.reserve(n->links.size());
  for (const model::NoteLink& l : n->links)
    out.push_back(model::ResolvedLink{std::string(n->target(l)), n->context(l), l.kind,
                                      resolve_parts(n->path, n->target(l), n->subpath(l), l.kind)});
  return out;
}

// A link resolves to a stored path only by looking up one of the path's own
// keys: its exact path, a suffix of it, an alias, or (for a note) the empty
// target in the note itself. Appends the notes holding such links.
void Index::gather_sources(std::string_view c, std::vector<std::string_view>& sources) const {
  auto key = key_of(c);
  if (!key) return;
  auto gather = [&](LinkKey::Way way, std::string_view k) {
    std::string joined(1, static_cast<char>(way));
    joined.append(k);
    if (const Incoming* in = incoming_.find(joined)) sources.insert(sources.end(), in->sources.begin(), in->sources.end());
  };
  gather(LinkKey::Way::Root, *key);
  for (std::string_view s : reading::path::suffixes(*key)) {
    gather(LinkKey::Way::Path, s);
    gather(LinkKey::Way::Name, s);
  }
  if (auto n = notes_.find(c); n != notes_.end()) {
    for (const std::string& a : n->second.alias_keys) gather(LinkKey::Way::Name, a);
    sources.push_back(n->first);
  }
}

// The gathered notes are read in path order, each once, so the answer is
// the same as resolving every link of the vault; `each(source, record,
// link, path)` sees every link of theirs that resolves, in document order.
// A resolved path is always an indexed path, whose canonical form is itself.
template <class Each>
void Index::resolve_gathered(std::vector<std::string_view>& sources, Each&& each) const {
  std::sort(sources.begin(), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  for (std::string_view source : sources) {
    auto n = notes_.find(source);
    if (n == notes_.end()) continue;
    for (const model::NoteLink& l : n->second.info.links) {
      if (auto found = find(link_key(source, n->second.info.target(l), l.kind), source))
        each(n->first, n->second.info, l, *found);
    }
  }
}

std::vector<model::LinkRef> Index::backlinks(std::string_view p) const {
  std::vector<model::LinkRef> out;
  auto c = canonical(p);
  if (!c) return out;
  std::vector<std::string_view> sources;
  gather_sources(*c, sources);
  resolve_gathered(sources, [&](std::string_view source, const model::NoteInfo& info, const model::NoteLink& l,
                                std::string_view found) {
    if (found == *c) out.push_back(model::LinkRef{std::string(source), info.context(l), l.range});
  });
  return out;
}

std::vector<Inbound> Index::inbound(const std::vector<std::string_view>& paths) const {
  std::vector<Inbound> out;
  // Stored path -> its first place among those asked.
  std::unordered_map<std::string_view, std::size_t> places;
  std::vector<std::string_view> sources;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto c = canonical(paths[i]);
    if (!c) continue;
    auto stored = notes_.find(*c);
    std::string_view view;
    if (stored != notes_.end()) {
      view = stored->first;
    } else if (auto f = files_.find(*c); f != files_.end()) {
      view = f->first;
    } else {
      continue;
    }
    if (places.emplace(view, i).second) gather_sources(view, sources);
  }
  resolve_gathered(sources, [&](std::string_view source, const model::NoteInfo&, const model::NoteLink& l,
                                std::string_view found) {
    if (auto place = places.find(found); place != places.end()) out.push_back(Inbound{source, place->second, l.range});
  });
  return out;
}

std::vector<model::UnresolvedLink> Index::unresolved() const {
  std::vector<model::UnresolvedLink> out;
  for (const auto& [source, n] : notes_)
    for (const model::NoteLink& l : n.info.links)
      if (!resolve_parts(source, n.info.target(l), n.info.subpath(l), l.kind).path)
        out.push_back(model::UnresolvedLink{source, std::string(n.info.target(l)), n.info.context(l)});
  return out;
}

}  // namespace vt::index::index

namespace vt::index::index {

std::size_t Index::unresolved_in(std::size_t part) const {
  std::size_t count = 0;
  for (const auto& e : incoming_.parts[part].entries()) {
    const auto way = static_cast<LinkKey::Way>(e.key.front());
    if (!findable(way, std::string_view(e.key).substr(1))) count += e.value.links;
  }
  return count;
}

std::size_t Index::unresolved_count() const {
  if (unresolved_count_) return *unresolved_count_;
  std::size_t count = dead_links_;
  for (std::size_t part = 0; part < Parted<Incoming>::kParts; ++part) count += unresolved_in(part);
  unresolved_count_ = count;
  return count;
}

}  // namespace vt::index::index
