// The three link questions: outgoing links, backlinks, unresolved links.
// Every stored link is resolved afresh, so answers follow every change.
#include "index/index.hpp"

namespace vt::index::index {

std::vector<model::ResolvedLink> Index::outgoing(std::string_view p) const {
  std::vector<model::ResolvedLink> out;
  const model::NoteInfo* n = note(p);
  if (!n) return out;
  out.reserve(n->links.size());
  for (const model::NoteLink& l : n->links)
    out.push_back(model::ResolvedLink{l.target, n->context(l), l.kind, resolve_parts(n->path, l.target, l.subpath, l.kind)});
  return out;
}

std::vector<model::LinkRef> Index::backlinks(std::string_view p) const {
  std::vector<model::LinkRef> out;
  auto c = canonical(p);
  if (!c) return out;
  // A resolved path is always an indexed path, whose canonical form is itself.
  for (const auto& [source, n] : notes_)
    for (const model::NoteLink& l : n.info.links) {
      model::Resolution r = resolve_parts(source, l.target, l.subpath, l.kind);
      if (r.path && *r.path == *c) out.push_back(model::LinkRef{source, n.info.context(l), l.range});
    }
  return out;
}

std::vector<model::UnresolvedLink> Index::unresolved() const {
  std::vector<model::UnresolvedLink> out;
  for (const auto& [source, n] : notes_)
    for (const model::NoteLink& l : n.info.links)
      if (!resolve_parts(source, l.target, l.subpath, l.kind).path)
        out.push_back(model::UnresolvedLink{source, l.target, n.info.context(l)});
  return out;
}

}  // namespace vt::index::index
