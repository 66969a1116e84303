#include "index/reading/parse.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "index/reading/path.hpp"
#include "markdown/document.hpp"
#include "markdown/frontmatter.hpp"
#include "markdown/links.hpp"
#include "text/unicode.hpp"

namespace vt::index::reading {

namespace yaml_value {

void push(std::string_view value, std::vector<std::string>& aliases) {
  std::string_view v = text::trim(value);
  if (v.empty()) return;
  if (std::find(aliases.begin(), aliases.end(), v) != aliases.end()) return;
  aliases.emplace_back(v);
}

}  // namespace yaml_value

namespace parse {

namespace {

using markdown::frontmatter::yaml::Value;

void push_aliases(const Value& v, std::vector<std::string>& out) {
  if (auto* t = v.get_if<Value::Text>()) {
    yaml_value::push(t->text, out);
  } else if (auto* l = v.get_if<Value::List>()) {
    for (const Value& item : l->items)
      if (auto* t = item.get_if<Value::Text>()) yaml_value::push(t->text, out);
  }
}

model::ContextSpan context_span(std::string_view text, std::size_t begin, std::size_t end);

// The line last looked at: links come in document order, several often on
// one line, and its context is then worked out once.
struct LineCache {
  std::size_t begin = 1;
  std::size_t end = 0;  // just before the line feed, or the text's end
  model::ContextSpan span;
};

model::ContextSpan context_of(std::string_view text, std::size_t p, LineCache& cache) {
  p = std::min(p, text.size());
  if (p >= cache.begin && p <= cache.end) return cache.span;
  const void* lf = p == 0 ? nullptr : ::memrchr(text.data(), '\n', p);
  std::size_t begin = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : 0;
  std::size_t end = text.find('\n', p);
  if (end == std::string_view::npos) end = text.size();
  cache.begin = begin;
  cache.end = end;
  cache.span = context_span(text, begin, end);
  return cache.span;
}

// Whether the first `n` bytes of `s` (at least n long) are all ASCII.
bool ascii_prefix(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

model::ContextSpan context_span(std::string_view text, std::size_t begin, std::size_t end) {
  std::string_view line = text::trim(text.substr(begin, end - begin));
  auto start = static_cast<std::uint32_t>(line.data() - text.data());
  // A line of no more bytes than the limit has no more characters either; a
  // longer one whose first bytes up to the limit are ASCII is cut there.
  if (line.size() <= CONTEXT_CHARS) return model::ContextSpan{start, static_cast<std::uint32_t>(line.size()), false};
  if (ascii_prefix(line, CONTEXT_CHARS)) return model::ContextSpan{start, static_cast<std::uint32_t>(CONTEXT_CHARS), true};
  std::size_t chars = 0, cut = 0;
  while (cut < line.size()) {
    if (chars == CONTEXT_CHARS) return model::ContextSpan{start, static_cast<std::uint32_t>(cut), true};
    unsigned char b = static_cast<unsigned char>(line[cut]);
    ++cut;
    if (b >= 0x80)
      while (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) ++cut;
    ++chars;
  }
  return model::ContextSpan{start, static_cast<std::uint32_t>(line.size()), false};
}

}  // namespace

namespace {

void push_link_cached(model::NoteInfo& info, std::string_view text, std::string_view target,
                      std::optional<std::string_view> subpath, model::LinkKind kind, std::size_t start, std::size_t end,
                      LineCache& cache) {
  info.add_link(target, subpath, context_of(text, start, cache), kind, model::ByteRange{start, end});
}

}  // namespace

void push_link(model::NoteInfo& info, std::string_view text, std::string_view target,
               std::optional<std::string_view> subpath, model::LinkKind kind, std::size_t start, std::size_t end) {
  LineCache cache;
  push_link_cached(info, text, target, subpath, kind, start, end, cache);
}

model::NoteInfo build_record(std::string p, const markdown::Document& doc, std::shared_ptr<const std::string> shared) {
  model::NoteInfo info;
  info.text = std::move(shared);
  info.title = std::string(path::stem(p));
  info.path = std::move(p);
  if (doc.frontmatter) {
    if (const Value* v = doc.frontmatter->get("aliases")) push_aliases(*v, info.aliases);
    if (const Value* v = doc.frontmatter->get("alias")) push_aliases(*v, info.aliases);
  }
  for (const std::string& tag : doc.all_tags()) {
    std::string_view t = text::trim(tag);
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    if (!t.empty()) info.tags.emplace_back(t);
  }
  const std::string_view text = info.text ? std::string_view(*info.text) : std::string_view(doc.text);
  std::size_t links = 0;
  for (const markdown::Item& item : doc.items) {
    const auto type = item.kind.type();
    links += type == markdown::ItemKind::Type::WikiLink || type == markdown::ItemKind::Type::Embed ||
             type == markdown::ItemKind::Type::Link;
  }
  info.links.reserve(links);
  LineCache cache;
  auto push_link = [&](model::NoteInfo& record, std::string_view t, std::string_view target,
                       std::optional<std::string_view> subpath, model::LinkKind kind, std::size_t start, std::size_t end) {
    push_link_cached(record, t, target, subpath, kind, start, end, cache);
  };
  for (const markdown::Item& item : doc.items) {
    if (auto* h = item.kind.get_if<markdown::ItemKind::Heading>()) {
      info.headings.push_back(model::Heading{h->text, model::ByteRange{item.start, item.end}, h->level});
    } else if (auto* w = item.kind.get_if<markdown::ItemKind::WikiLink>()) {
      push_link(info, text, w->target, w->subpath, model::LinkKind::Wiki, item.start, item.end);
    } else if (auto* e = item.kind.get_if<markdown::ItemKind::Embed>()) {
      push_link(info, text, e->target, e->subpath, model::LinkKind::Embed, item.start, item.end);
    } else if (auto* l = item.kind.get_if<markdown::ItemKind::Link>()) {
      if (!l->internal) continue;
      std::string_view dest = l->dest;
      std::size_t hash = dest.find('#');
      if (hash == std::string_view::npos)
        push_link(info, text, dest, std::nullopt, model::LinkKind::Markdown, item.start, item.end);
      else
        push_link(info, text, dest.substr(0, hash), dest.substr(hash + 1), model::LinkKind::Markdown,
                  item.start, item.end);
    } else if (auto* b = item.kind.get_if<markdown::ItemKind::BlockId>()) {
      info.block_ids.push_back(b->id);
    }
  }
  info.tags.shrink_to_fit();
  info.links.shrink_to_fit();
  info.link_texts.shrink_to_fit();
  info.headings.shrink_to_fit();
  return info;
}

model::NoteInfo build_record(std::string p, std::string_view text) {
  markdown::Document doc = markdown::parse(text);
  auto shared = std::make_shared<const std::string>(std::move(doc.text));
  return build_record(std::move(p), doc, std::move(shared));
}

}  // namespace parse

}  // namespace vt::index::reading

namespace vt::index::model {

std::string Heading::anchor() const { return markdown::links::anchor(text); }

void NoteInfo::add_link(std::string_view target, std::optional<std::string_view> subpath, ContextSpan context,
                        LinkKind kind, ByteRange range) {
  NoteLink link;
  link.range = range;
  link.context = context;
  link.target_at = static_cast<std::uint32_t>(link_texts.size());
  link.target_size = static_cast<std::uint32_t>(target.size());
  link.kind = kind;
  link_texts.append(target);
  if (subpath) {
    link.has_subpath = true;
    link.subpath_size = static_cast<std::uint32_t>(subpath->size());
    link_texts.append(*subpath);
  }
  links.push_back(link);
}

std::string NoteInfo::context(const NoteLink& link) const {
  if (!text || link.context.start > text->size()) return {};
  std::string out;
  out.reserve(link.context.size + (link.context.cut ? 3 : 0));
  out.append(std::string_view(*text).substr(link.context.start, link.context.size));
  if (link.context.cut) out.append("\u2026");
  return out;
}

bool NoteInfo::operator==(const NoteInfo& o) const {
  if (path != o.path || title != o.title || aliases != o.aliases || tags != o.tags || headings != o.headings ||
      block_ids != o.block_ids || links.size() != o.links.size())
    return false;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const NoteLink& a = links[i];
    const NoteLink& b = o.links[i];
    if (target(a) != o.target(b) || subpath(a) != o.subpath(b) || a.kind != b.kind || a.range != b.range ||
        context(a) != o.context(b))
      return false;
  }
  return true;
}

}  // namespace vt::index::model
