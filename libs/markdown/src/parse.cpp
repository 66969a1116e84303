// The note parser: a CommonMark pass for what the standard knows (headings,
// links, code, HTML, images, math, task boxes), then the note scanners over
// the raw text, each skipping what earlier passes claimed.
#include <algorithm>
#include <cstring>

#include "commonmark/commonmark.hpp"
#include "markdown/document.hpp"
#include "links_detail.hpp"
#include "markdown/links.hpp"
#include "markdown/scanning/common.hpp"
#include "markdown/scanning/footnotes.hpp"
#include "markdown/scanning/math_scan.hpp"
#include "markdown/scanning/scan.hpp"
#include "text/percent.hpp"
#include "scanning/internal.hpp"

namespace markdown {
namespace {

using scanning::Range;
using scanning::math_scan::Covered;

// Sorts items stably by (start, end), moving each item once.
void sort_items(std::vector<Item>& items) {
  // Sorting these small keys keeps the items still until their final place is known. The index
  // breaks ties, which gives the unstable `std::sort` a stable result.
  struct Key {
    std::size_t start, end;
    std::size_t index;
  };
  std::vector<Key> keys(items.size());
  bool sorted = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    keys[i] = {items[i].start, items[i].end, i};
    if (i > 0 && (keys[i - 1].start > keys[i].start ||
                  (keys[i - 1].start == keys[i].start && keys[i - 1].end > keys[i].end))) {
      sorted = false;
    }
  }
  // Items that are already in order cost one pass and no moves.
  if (sorted) return;
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.index < b.index;
  });
  std::vector<Item> out;
  out.reserve(items.size());
  for (const Key& k : keys) out.push_back(std::move(items[k.index]));
  items = std::move(out);
}

// Gives the end of the range without trailing blanks and line ends; it stops at `start`, so a
// range of nothing but white space becomes empty instead of inverted.
std::size_t trim_back(std::string_view text, std::size_t start, std::size_t end) {
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n')) {
    --end;
  }
  return end;
}

// What has been gathered for a heading or link between its start and end events. `level` is filled
// in for headings and `dest` for links.
struct Open {
  bool open = false;
  std::size_t start = 0;
  std::uint8_t level = 0;
  std::string dest;
  std::string buf;
};

// Items wholly inside the frontmatter are dropped later, so they are not
// built (a frontmatter block reads as a setext heading).
void commonmark_pass(std::string_view text, const std::optional<Range>& fm, std::vector<Item>& items,
                     std::vector<Range>& recorded, std::vector<LinkDefinition>& definitions) {
  // True only for a range that lies wholly within the frontmatter; one that merely overlaps it is
  // kept.
  auto in_fm = [&](std::size_t a, std::size_t b) { return fm && a >= fm->start && b <= fm->end; };
  // One parser per thread, kept with its working memory from note to note
  // (nothing called while its events are read parses another note).
  thread_local std::optional<cm::Parser> reused;
  // Headings need a second parser: `anchor_with` resets the one it is given, and `reused` is still
  // in the middle of its events when a heading ends.
  thread_local std::optional<cm::Parser> anchors;
  const cm::Options options{.extensions = true, .text_everywhere = false};
  if (reused) {
    reused->reset(text, options);
  } else {
    reused.emplace(text, options);
  }
  cm::Parser& parser = *reused;
  cm::Event e;
  Open heading;
  Open link;
  while (parser.next(e)) {
    switch (e.kind) {
      case cm::EventKind::HeadingStart:
        heading.open = true;
        heading.start = e.start;
        heading.level = e.level;
        heading.buf.clear();
        break;
      case cm::EventKind::HeadingEnd:
        // The end is trimmed before the test, since a line end after the closing fence could
        // otherwise push the heading past the frontmatter range and let it through.
        if (heading.open && in_fm(heading.start, trim_back(text, heading.start, e.end))) {
          heading.open = false;
        } else if (heading.open) {
          std::string id = links::anchor_with(anchors, heading.buf);
          std::string t = id;
          items.emplace_back(ItemKind{ItemKind::Heading{heading.level, std::move(t), std::move(id)}}, heading.start,
                               trim_back(text, heading.start, e.end));
          heading.open = false;
        }
        break;
      case cm::EventKind::LinkStart:
        link.open = true;
        link.start = e.start;
        link.dest.assign(e.text);
        link.buf.clear();
        break;
      case cm::EventKind::LinkEnd:
        if (link.open) {
          // Decoding comes before the test, so an escaped character counts like the character
          // itself: `mailto%3Ax` is judged as `mailto:x` and is external.
          std::string dest = text::percent_decode(link.dest);
          const bool internal = links::is_internal_dest(dest);
          items.emplace_back(ItemKind{ItemKind::Link{std::move(link.buf), std::move(dest), internal}}, link.start,
                               trim_back(text, link.start, e.end));
          // The buffer was moved from and its content is unspecified, so it is cleared before
          // reuse.
          link.buf.clear();
          link.open = false;
        }
        break;
      case cm::EventKind::Text:
        // Both buffers take the text, because a link may sit inside a heading and its words belong
        // to both.
        if (heading.open) heading.buf.append(e.text);
        if (link.open) link.buf.append(e.text);
        break;
      case cm::EventKind::Code:
        // Recorded ranges become protected text for the later scanners. Code is recorded without
        // becoming an item, while math below is both.
        recorded.push_back({e.start, e.end});
        if (heading.open) heading.buf.append(e.text);
        if (link.open) link.buf.append(e.text);
        break;
      case cm::EventKind::InlineMath:
      case cm::EventKind::DisplayMath:
        items.emplace_back(ItemKind{ItemKind::Math{e.kind == cm::EventKind::DisplayMath}}, e.start, e.end);
        recorded.push_back({e.start, e.end});
        break;
      case cm::EventKind::TaskMarker:
        items.emplace_back(ItemKind{ItemKind::TaskItem{e.checked}}, e.start, e.end);
        break;
      case cm::EventKind::CodeBlock:
      case cm::EventKind::ImageStart:
      case cm::EventKind::ImageEnd:
      case cm::EventKind::Html: recorded.push_back({e.start, e.end}); break;
      case cm::EventKind::SoftBreak:
      case cm::EventKind::HardBreak: break;
    }
  }
  for (const cm::Definition& d : parser.definitions()) {
    if (in_fm(d.start, d.end)) continue;
    std::string dest = text::percent_decode(d.dest);
    const bool internal = links::is_internal_dest(dest);
    definitions.push_back({d.start, d.end, std::move(dest), internal});
  }
}

// A bracketed text inside a wiki link or embed (`[[name]]` holds `[name]`,
// a shortcut reference when a definition of `name` exists) is part of that
// link, not a link of its own.
void drop_links_inside_wiki_links(std::vector<Item>& items) {
  std::vector<Range> wiki;
  for (const Item& it : items) {
    const auto type = it.kind.type();
    if (type == ItemKind::Type::WikiLink || type == ItemKind::Type::Embed) wiki.push_back({it.start, it.end});
  }
  if (wiki.empty()) return;
  std::sort(wiki.begin(), wiki.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  // Each range's end becomes the furthest end of the ranges up to it, so one
  // search tells whether any wiki link starting before a link also covers it.
  for (std::size_t i = 1; i < wiki.size(); ++i) wiki[i].end = std::max(wiki[i].end, wiki[i - 1].end);
  auto inside = [&](const Item& it) {
    if (it.kind.type() != ItemKind::Type::Link) return false;
    // The search finds the first wiki range starting after the link; the one before it carries the
    // furthest end so far. With wiki ranges 0-20 and 5-10 and a link at 12-15, the second range's
    // end has been raised to 20, so the link is found to be inside.
    auto after = std::upper_bound(wiki.begin(), wiki.end(), it.start,
                                  [](std::size_t pos, const Range& r) { return pos < r.start; });
    return after != wiki.begin() && std::prev(after)->end >= it.end;
  };
  items.erase(std::remove_if(items.begin(), items.end(), inside), items.end());
}

// Pairs up `%%` marks outside protected text. The opening mark must stand at the start of the text
// or after white space; the closing one may follow anything. A comment may run across protected
// ranges, and one that is never closed yields no range.
std::vector<Range> comment_pass(std::string_view text, const Covered& prot) {
  std::vector<Range> comments;
  const std::size_t n = text.size();
  scanning::detail::Cursor cur(prot);
  bool open = false;
  std::size_t open_at = 0;
  std::size_t pos = 0;
  while (pos < n) {
    const Range* r = cur.ahead(pos);
    if (r != nullptr && r->start <= pos) {
      pos = r->end;
      continue;
    }
    // The search stops at the next protected range, so a percent sign inside it is not seen.
    const std::size_t limit = r != nullptr ? r->start : n;
    const void* p = std::memchr(text.data() + pos, '%', limit - pos);
    if (p == nullptr) {
      pos = limit;
      continue;
    }
    pos = static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
    if (pos + 1 < n && text[pos + 1] == '%') {
      if (open) {
        comments.push_back({open_at, pos + 2});
        open = false;
      } else if (pos == 0 || std::strchr(" \t\n\f\r", text[pos - 1]) != nullptr) {
        open = true;
        open_at = pos;
      }
      // Both bytes are passed, so a mark cannot share a sign with the next one: `%%%%` opens at 0,
      // closes at 2 and gives the range 0-4.
      pos += 2;
    } else {
      ++pos;
    }
  }
  return comments;
}

std::vector<Range> ranges_of(const std::vector<Item>& items) {
  std::vector<Range> out;
  out.reserve(items.size());
  for (const Item& it : items) out.push_back({it.start, it.end});
  return out;
}

}  // namespace

Document parse(std::string_view text) { return parse_owned(std::string(text)); }

// The text moves into the document first, so the passes and the stored offsets refer to that one
// string. The order of the passes matters: comments, footnotes, line constructs and math each see
// the ranges claimed before them as covered, and each appends to `items`.
Document parse_owned(std::string text) {
  Document doc;
  doc.text = std::move(text);
  const std::string_view t = doc.text;
  doc.frontmatter = frontmatter::yaml::parse(t);
  std::optional<Range> fm;
  if (doc.frontmatter) fm = Range{doc.frontmatter->range.start, doc.frontmatter->range.end};

  std::vector<Item> items;
  std::vector<Range> recorded;
  items.reserve(t.size() / 128 + 8);
  recorded.reserve(t.size() / 256 + 8);
  commonmark_pass(t, fm, items, recorded, doc.definitions);
  // Both `dedupe_math` and the comment sweep below go forward once and rely on items being ordered
  // by start.
  sort_items(items);
  scanning::common::dedupe_math(items);

  auto inside_fm = [&](std::size_t a, std::size_t b) { return fm && a >= fm->start && b <= fm->end; };
  std::vector<Range> prot;
  prot.reserve(recorded.size() + 1);
  // The whole frontmatter is one protected range, so recorded ranges within it would add nothing.
  if (fm) prot.push_back(*fm);
  for (const Range& r : recorded) {
    if (!inside_fm(r.start, r.end)) prot.push_back(r);
  }

  const std::vector<Range> comments = comment_pass(t, Covered(prot));
  {
    // Compacts the list in place, dropping items within the frontmatter or starting inside a
    // comment. Both lists ascend, so `ci` never moves back. For a comment at 10-20, an item
    // starting at 10 goes and one starting at 20 stays.
    std::size_t w = 0;
    std::size_t ci = 0;
    for (std::size_t r = 0; r < items.size(); ++r) {
      const Item& it = items[r];
      if (inside_fm(it.start, it.end)) continue;
      while (ci < comments.size() && comments[ci].end <= it.start) ++ci;
      // Only the start is tested, so a heading that begins before a comment and contains it is
      // kept.
      if (ci < comments.size() && comments[ci].start <= it.start) continue;
      if (w != r) items[w] = std::move(items[r]);
      ++w;
    }
    items.resize(w);
  }
  // Comment items are added after the sweep, which would otherwise drop them, as each starts where
  // its own comment does.
  for (const Range& c : comments) {
    items.emplace_back(ItemKind{ItemKind::Comment{}}, c.start, c.end);
    prot.push_back(c);
  }

  // Footnotes skip protected text and Markdown links.
  {
    // Links are covered in this copy only. They stay out of `prot`, so the line pass is not told
    // to skip them.
    std::vector<Range> cov = prot;
    std::vector<std::size_t> starts;
    starts.reserve(items.size());
    for (const Item& it : items) {
      if (it.kind.type() == ItemKind::Type::Link) cov.push_back({it.start, it.end});
      starts.push_back(it.start);
    }
    // The comments were appended at the end, so the starts are no longer in order, and the inline
    // note matcher does a binary search on them.
    std::sort(starts.begin(), starts.end());
    std::vector<Item> notes = scanning::footnotes::footnote_pass(t, Covered(std::move(cov)), starts);
    for (Item& it : notes) {
      prot.push_back({it.start, it.end});
      items.push_back(std::move(it));
    }
  }

  scanning::detail::line_pass_into(t, Covered(prot), items);
  // This has to follow the line pass, as the CommonMark and footnote passes make no wiki link or
  // embed items to compare with.
  drop_links_inside_wiki_links(items);

  {
    const std::vector<Range> defs = scanning::math_scan::definition_lines(t);
    // Ranges are copied out before the math pass starts appending to `items`. The pass gets two
    // sets: one with items and definition lines alone, and one that also holds the protected text.
    std::vector<Range> all = ranges_of(items);
    all.insert(all.end(), defs.begin(), defs.end());
    std::vector<Range> cov = prot;
    cov.insert(cov.end(), all.begin(), all.end());
    scanning::detail::math_pass_into(t, Covered(std::move(cov)), Covered(std::move(all)), items);
  }

  // The later passes appended their items at the end, so order is restored here. Of two items with
  // the same start, the shorter comes first.
  sort_items(items);
  doc.items = std::move(items);
  return doc;
}

}  // namespace markdown
