/*
 * Turns a parsed note into the record the index keeps: its title, aliases, tags, headings, links
 * and block ids. `build_record` gathers these from the frontmatter, the tag list and the parsed
 * items, and hands each link to `NoteInfo::add_link`. A link is stored as offsets into the shared
 * note text where its target can be found there, and otherwise as a copy in `link_texts`, so the
 * text has to be set before links are added. `context` and the comparison of records later read
 * the text back through the stored ranges.
 */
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

// Keeps the first of equal aliases and their order. The comparison is exact after trimming, so
// "Foo" and "foo" both stay.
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

// Takes a single text or a list of texts. Other values, and list items that are not text, are
// skipped.
void push_aliases(const Value& v, std::vector<std::string>& out) {
  if (auto* t = v.get_if<Value::Text>()) {
    yaml_value::push(t->text, out);
  } else if (auto* l = v.get_if<Value::List>()) {
    for (const Value& item : l->items)
      if (auto* t = item.get_if<Value::Text>()) yaml_value::push(t->text, out);
  }
}

}  // namespace

void push_link(model::NoteInfo& info, std::string_view target, std::optional<std::string_view> subpath,
               model::LinkKind kind, std::size_t start, std::size_t end) {
  info.add_link(target, subpath, kind, model::ByteRange{start, end});
}

// The item ranges in `doc` must be byte offsets into `shared`, because links keep those ranges and
// are searched for and shown through that text.
model::NoteInfo build_record(std::string p, const markdown::Document& doc, std::shared_ptr<const std::string> shared,
                             const std::vector<std::string>& tags) {
  model::NoteInfo info;
  // Set before any link is pushed: `add_link` looks for targets in this text and would otherwise
  // copy every one.
  info.text = std::move(shared);
  // Must precede the move of `p` below, as the stem is a view into it.
  info.title = std::string(path::stem(p));
  info.path = std::move(p);
  if (doc.frontmatter) {
    if (const Value* v = doc.frontmatter->get("aliases")) push_aliases(*v, info.aliases);
    // Both keys feed one list, where `push` drops an alias given under each.
    if (const Value* v = doc.frontmatter->get("alias")) push_aliases(*v, info.aliases);
  }
  for (const std::string& tag : tags) {
    // "#a" and "##a" are stored as "a", and a tag of nothing but hashes is dropped. Case and
    // duplicates are left as they come.
    std::string_view t = text::trim(tag);
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    if (!t.empty()) info.tags.emplace_back(t);
  }
  // Counted first so that `links` is allocated once. External links are counted too, which makes
  // this an upper bound.
  std::size_t links = 0;
  for (const markdown::Item& item : doc.items) {
    const auto type = item.kind.type();
    links += type == markdown::ItemKind::Type::WikiLink || type == markdown::ItemKind::Type::Embed ||
             type == markdown::ItemKind::Type::Link;
  }
  info.links.reserve(links);
  for (const markdown::Item& item : doc.items) {
    if (auto* h = item.kind.get_if<markdown::ItemKind::Heading>()) {
      info.headings.push_back(model::Heading{h->text, model::ByteRange{item.start, item.end}, h->level});
    } else if (auto* w = item.kind.get_if<markdown::ItemKind::WikiLink>()) {
      push_link(info, w->target, w->subpath, model::LinkKind::Wiki, item.start, item.end);
    } else if (auto* e = item.kind.get_if<markdown::ItemKind::Embed>()) {
      push_link(info, e->target, e->subpath, model::LinkKind::Embed, item.start, item.end);
    } else if (auto* l = item.kind.get_if<markdown::ItemKind::Link>()) {
      if (!l->internal) continue;
      std::string_view dest = l->dest;
      std::size_t hash = dest.find('#');
      // Only the first hash splits: "a.md#b#c" gives target "a.md" and subpath "b#c". A trailing
      // hash gives an empty subpath, which is not the same as none.
      if (hash == std::string_view::npos)
        push_link(info, dest, std::nullopt, model::LinkKind::Markdown, item.start, item.end);
      else
        push_link(info, dest.substr(0, hash), dest.substr(hash + 1), model::LinkKind::Markdown,
                  item.start, item.end);
    } else if (auto* b = item.kind.get_if<markdown::ItemKind::BlockId>()) {
      info.block_ids.push_back(b->id);
    }
  }
  // Gives back spare capacity, such as the room reserved for external links that were skipped.
  info.tags.shrink_to_fit();
  info.links.shrink_to_fit();
  info.link_texts.shrink_to_fit();
  info.headings.shrink_to_fit();
  return info;
}

model::NoteInfo build_record(std::string p, std::string_view text) {
  markdown::Document doc = markdown::parse(text);
  // The parsed text is moved, not copied, into the shared string that the record holds.
  auto shared = std::make_shared<const std::string>(std::move(doc.text));
  return build_record(std::move(p), doc, std::move(shared), doc.all_tags());
}

}  // namespace parse

}  // namespace vt::index::reading

namespace vt::index::model {

std::string Heading::anchor() const { return markdown::links::anchor(text); }

namespace {

// Where the link's own bytes in `text` hold the target as written, followed
// by `#` and the subpath when there is one; npos where they do not.
std::size_t written_at(const std::shared_ptr<const std::string>& text, std::string_view target,
                       std::optional<std::string_view> subpath, ByteRange range) {
  // Offsets are stored in 32 bits, so a range ending beyond that is refused and the caller keeps a
  // copy instead.
  if (!text || range.start > range.end || range.end > text->size() || range.end > UINT32_MAX)
    return std::string_view::npos;
  const std::string_view own = std::string_view(*text).substr(range.start, range.end - range.start);
  // An occurrence not followed by the subpath is passed over: in "[a](a#b)" the "a" at 1 fails and
  // the one at 4 is taken. An empty target matches at every position, so "[[#h]]" is settled by
  // its hash, at 2. A target that differs from its written form may not be found at all.
  for (std::size_t at = own.find(target); at != std::string_view::npos; at = own.find(target, at + 1)) {
    const std::size_t after = at + target.size();
    if (!subpath || (after < own.size() && own[after] == '#' && own.substr(after + 1).starts_with(*subpath)))
      return range.start + at;
  }
  return std::string_view::npos;
}

}  // namespace

void NoteInfo::add_link(std::string_view target, std::optional<std::string_view> subpath, LinkKind kind,
                        ByteRange range) {
  NoteLink link;
  link.range = range;
  link.target_size = static_cast<std::uint32_t>(target.size());
  link.kind = kind;
  // Kept apart from the size, since an empty subpath and a missing one both have size 0.
  link.has_subpath = subpath.has_value();
  link.subpath_size = subpath ? static_cast<std::uint32_t>(subpath->size()) : 0;
  if (const std::size_t at = written_at(text, target, subpath, range); at != std::string_view::npos) {
    link.in_text = true;
    link.target_at = static_cast<std::uint32_t>(at);
  } else {
    // Here `target_at` counts into `link_texts`, where the subpath follows the target directly; in
    // the note's text a `#` stands between them. Code reading a link must therefore check
    // `in_text` first.
    link.target_at = static_cast<std::uint32_t>(link_texts.size());
    link_texts.append(target);
    if (subpath) link_texts.append(*subpath);
  }
  links.push_back(link);
}

namespace {

// The trimmed line holding byte `p`, cut to `CONTEXT_CHARS` characters.
struct ContextSpan {
  // Both are in bytes, with `start` counted from the beginning of the whole text.
  std::size_t start = 0;
  std::size_t size = 0;
  bool cut = false;
};

// Whether the first `n` bytes of `s` (at least n long) are all ASCII.
bool ascii_prefix(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // Tests eight bytes at once by their high bits; for n = 20 two words cover 16 bytes and the loop
  // below the last 4. The memcpy allows any alignment.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

ContextSpan context_at(std::string_view text, std::size_t p) {
  p = std::min(p, text.size());
  // Searches only before `p`, so when `p` is itself a line break the line it ends is taken.
  const void* lf = p == 0 ? nullptr : ::memrchr(text.data(), '\n', p);
  const std::size_t begin = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : 0;
  std::size_t end = text.find('\n', p);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view line = text::trim(text.substr(begin, end - begin));
  // Works because `trim` gives a view into `text`, so the two pointers can be subtracted.
  const auto start = static_cast<std::size_t>(line.data() - text.data());
  constexpr std::size_t kMost = reading::parse::CONTEXT_CHARS;
  // A line of no more bytes than the limit has no more characters either; a
  // longer one whose first bytes up to the limit are ASCII is cut there.
  if (line.size() <= kMost) return ContextSpan{start, line.size(), false};
  if (ascii_prefix(line, kMost)) return ContextSpan{start, kMost, true};
  std::size_t chars = 0, cut = 0;
  while (cut < line.size()) {
    // Checked with bytes still left, so a line of exactly `kMost` characters is not marked as cut.
    // Were the limit 3, "éab" with its 4 bytes would be kept whole.
    if (chars == kMost) return ContextSpan{start, cut, true};
    const auto b = static_cast<unsigned char>(line[cut]);
    ++cut;
    // Continuation bytes go with their lead byte, so a cut never falls inside a well-formed
    // character.
    if (b >= 0x80)
      while (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) ++cut;
    ++chars;
  }
  return ContextSpan{start, line.size(), false};
}

}  // namespace

std::string NoteInfo::context(const NoteLink& link) const {
  if (!text) return {};
  const ContextSpan span = context_at(*text, link.range.start);
  std::string out;
  // The ellipsis takes three bytes in UTF-8.
  out.reserve(span.size + (span.cut ? 3 : 0));
  out.append(std::string_view(*text).substr(span.start, span.size));
  if (span.cut) out.append("\u2026");
  return out;
}

// Compares what links say, not how they are stored: the same target may lie in the text in one
// record and in `link_texts` in the other. The whole text is not compared, but a change in a
// link's context makes the records differ.
bool NoteInfo::operator==(const NoteInfo& o) const {
  if (path != o.path || title != o.title || aliases != o.aliases || tags != o.tags || headings != o.headings ||
      block_ids != o.block_ids || links.size() != o.links.size())
    return false;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const NoteLink& a = links[i];
    const NoteLink& b = o.links[i];
    // The contexts come last because each call builds a string.
    if (target(a) != o.target(b) || subpath(a) != o.subpath(b) || a.kind != b.kind || a.range != b.range ||
        context(a) != o.context(b))
      return false;
  }
  return true;
}

}  // namespace vt::index::model
