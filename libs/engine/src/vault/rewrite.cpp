// Rewriting the links of one note after a rename: every link keeps its form
// and every byte but the part that names its target.
#include <algorithm>

#include <fmt/format.h>

#include "engine/vault/notes.hpp"
#include "index/reading/path.hpp"
#include "markdown/links.hpp"
#include "text/ascii.hpp"
#include "text/percent.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::vault::notes {

using error::Error;

namespace {

std::string_view last_component(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The result is a view into `path`, three bytes shorter for the `.md` ending; a name such as
// `pic.png` comes back whole.
std::string_view without_md(std::string_view path) {
  return vt::index::reading::path::has_md(path) ? path.substr(0, path.size() - 3) : path;
}

// Escapes the characters that could end or split a Markdown destination, and `%` itself so that
// decoding gives the same path back. Slashes and bytes outside ASCII pass unchanged: `a b(1).md`
// becomes `a%20b%281%29.md`.
std::string encode_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    switch (c) {
      case ' ': case '#': case '%': case '(': case ')': case '<': case '>':
        out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        break;
      default: out.push_back(c);
    }
  }
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A path relative to the linking note's folder that is still read as one:
// a bare name would be looked up by name instead.
std::string relative_target(std::string_view source, std::string_view to) {
  // For a note `n/a.md` and a target `n/b.md` the relative path is the bare `b.md`, which becomes
  // `./b.md`; a path such as `../m/b.md` already has a slash and is left alone.
  std::string rel = relative_path(folder_of(source), to);
  if (rel.find('/') == std::string::npos) rel.insert(0, "./");
  return rel;
}

// The new text of a Markdown link. A reference link (it ends at its label)
// names no destination of its own: its definition is rewritten instead.
std::expected<std::string, Error> rewrite_markdown(std::string_view link, std::string_view to,
                                                   std::string_view source) {
  if (!link.empty() && link.back() == ']') return std::string(link);
  // The last `](` is taken because a label may hold an embed or image with its own `](`; the outer
  // destination comes after it.
  const auto open = link.rfind("](");
  if (link.empty() || link.back() != ')' || open == std::string_view::npos || open + 2 > link.size() - 1) {
    return std::unexpected(Error::not_found(fmt::format("`{}` has no destination", link)));
  }
  // `[x]()` names its own note, which no rename changes.
  if (open + 2 == link.size() - 1) return std::string(link);
  const std::size_t dest_at = open + 2;
  const std::string_view dest = link.substr(dest_at, link.size() - 1 - dest_at);
  std::size_t lead = 0;
  while (lead < dest.size() && is_space(dest[lead])) ++lead;
  // From here `path_start` and `path_end` close in on the path alone, as offsets into `dest`.
  // Angle brackets, surrounding spaces and a title stay outside them and are copied back as
  // written. For `<a b.md> "t"` they end up as 1 and 7, hence `a b.md`.
  std::size_t path_start = lead;
  std::size_t path_end = std::string_view::npos;
  if (lead < dest.size() && dest[lead] == '<') {
    if (const auto close = dest.find('>', lead + 1); close != std::string_view::npos) {
      path_start = lead + 1;
      path_end = close;
    }
  }
  // Without a closed `<...>` the path runs to the first whitespace, which leaves a title after it
  // untouched.
  if (path_end == std::string_view::npos) {
    path_end = path_start;
    while (path_end < dest.size() && !is_space(dest[path_end])) ++path_end;
    // Reached when the destination is nothing but whitespace. The whole of it is handed on, and
    // `new_destination` returns such text unchanged.
    if (path_end == path_start) {
      path_start = 0;
      path_end = dest.size();
    }
  }
  std::string out(link.substr(0, dest_at + path_start));
  out += new_destination(dest.substr(path_start, path_end - path_start), to, source);
  out.append(link.substr(dest_at + path_end));
  return out;
}

// Where the target of a wiki link or embed is written inside its brackets:
// before the `|` (a `\|` in a table counts as one) and the `#`, trimmed.
struct TargetSpan {
  // Byte offsets into the whole link text, brackets included, with `end` exclusive. Equal offsets
  // mean that no target is written.
  std::size_t start = 0;
  std::size_t end = 0;
};

// `opening` is the length of the opening brackets, 2 for `[[` and 3 for `![[`. In `[[ a b#h|x]]`
// the bar cuts the inner text to ` a b#h`, the hash to ` a b`, and trimming leaves `a b` at 3..6.
// A text too short or not closed by `]]` gives nothing, and the caller then builds the link anew.
std::optional<TargetSpan> wiki_target_span(std::string_view link, std::size_t opening) {
  if (link.size() < opening + 2 || !link.ends_with("]]")) return std::nullopt;
  std::string_view inner = link.substr(opening, link.size() - opening - 2);
  std::string_view target = inner;
  if (const auto bar = inner.find('|'); bar != std::string_view::npos) {
    target = inner.substr(0, bar);
    while (!target.empty() && target.back() == '\\') target.remove_suffix(1);
  }
  if (const auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
  const std::string_view trimmed = text::trim(target);
  // The pointer difference is an offset into `link` because all the cuts above are views of the
  // same bytes. An empty view has no place worth measuring, so the return below uses `opening` for
  // it.
  const auto at = static_cast<std::size_t>(trimmed.data() - link.data());
  return TargetSpan{trimmed.empty() ? opening : at, trimmed.empty() ? opening : at + trimmed.size()};
}

template <class Payload>
std::string rewrite_wiki(std::string_view link, std::string_view opening, const Payload& p, std::string_view from,
                         std::string_view to, std::string_view source) {
  // The new target is computed from the parsed payload, while the place to put it is found in the
  // raw text, so that spaces, subpath and alias around it keep their bytes.
  const std::string target = new_wiki_target(p.target, from, to, source);
  const auto span = wiki_target_span(link, opening.size());
  if (!span) {
    // With no span to replace, the link is put together from its parsed parts. What follows the
    // bar is the size for an embed and the alias for a wiki link.
    if constexpr (std::is_same_v<Payload, markdown::ItemKind::Embed>) return wrap(opening, target, p.subpath, p.size);
    else return wrap(opening, target, p.subpath, p.alias);
  }
  if (span->start == span->end) return std::string(link);  // a link to a heading of its own note
  std::string out(link.substr(0, span->start));
  out += target;
  out.append(link.substr(span->end));
  return out;
}

}  // namespace

// The folder has no trailing slash, and a path without any slash gives an empty one: `a/b/c.md`
// gives `a/b`, `c.md` gives nothing.
std::string_view folder_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Drops the leading folders that both share, then climbs out of what is left of `folder`. From
// `a/b` to `a/c/d.md` the shared part is `a/`, one folder `b` remains, and the result is
// `../c/d.md`. An empty `folder` returns `path` as it is.
std::string relative_path(std::string_view folder, std::string_view path) {
  std::size_t shared = 0;  // bytes of `path` in the folders both share
  std::string_view f = folder;
  std::string_view p = path;
  while (!f.empty()) {
    const auto fe = f.find('/');
    const auto pe = p.find('/');
    // The last component of `path` is a file name and must not be matched with a folder, so the
    // walk stops once `p` has no slash left.
    if (pe == std::string_view::npos || f.substr(0, fe) != p.substr(0, pe)) break;
    shared += pe + 1;
    p.remove_prefix(pe + 1);
    f = fe == std::string_view::npos ? std::string_view() : f.substr(fe + 1);
  }
  std::string out;
  if (!f.empty()) {
    // One step up for each folder left in `f`; it has no trailing slash, so that is its slashes
    // plus one.
    const auto ups = static_cast<std::size_t>(std::count(f.begin(), f.end(), '/')) + 1;
    for (std::size_t i = 0; i < ups; ++i) out += "../";
  }
  out.append(path.substr(shared));
  return out;
}

// Compares whole segments, so `./a` and `a/../b` count while `.hidden` and `a..b` do not.
bool is_dot_relative(std::string_view target) {
  for (std::size_t start = 0; start <= target.size();) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view seg = target.substr(start, end - start);
    if (seg == "." || seg == "..") return true;
    start = end + 1;
  }
  return false;
}

// Tells whether a target depends on the folder of the note that holds it; `plan_moves` uses this
// to pick the links to rewrite when a note changes folder. `sub/a.md` counts in Markdown but not
// in a wiki link, `../a` counts in both, and a bare name or a leading slash in neither.
bool is_folder_relative(std::string_view target, bool markdown) {
  const std::string_view t = text::trim(target);
  if (t.empty() || t.front() == '/') return false;
  return is_dot_relative(t) || (markdown && t.find('/') != std::string_view::npos);
}

// Shared by inline links and link definitions. `source` is the linking note's path after the
// rename, since the result is written relative to its folder. With `to` as `x/c d.md` and `source`
// as `x/a.md`, `b.md#h` becomes `c%20d.md#h`, `./b.md` becomes `./c%20d.md` and `/x/b.md` becomes
// `/x/c%20d.md`.
std::string new_destination(std::string_view written, std::string_view to, std::string_view source) {
  const auto hash = written.find('#');
  const std::string_view path = written.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : written.substr(hash);
  // Decoded just to judge the form, so that an escaped slash counts as a slash; the old path
  // itself is not reused. The fragment is never decoded and goes back byte for byte.
  const std::string decoded = text::percent_decode(path);
  // `#heading` alone names a part of the linking note itself.
  if (text::trim(decoded).empty()) return std::string(written);
  std::string out;
  if (!decoded.empty() && decoded.front() == '/') {
    out = "/" + encode_path(to);
  } else {
    // A bare name stays bare while the target shares the note's folder; a
    // path stays a path.
    out = encode_path(decoded.find('/') == std::string::npos ? relative_path(folder_of(source), to)
                                                             : relative_target(source, to));
  }
  out.append(fragment);
  return out;
}

// A subpath or bar text that is present but empty still writes its `#` or `|`; an absent one
// writes neither. The subpath has to come before the bar, as in `[[b#h|x]]`.
std::string wrap(std::string_view opening, std::string_view target, const std::optional<std::string>& subpath,
                 const std::optional<std::string>& after_bar) {
  std::string out(opening);
  out.append(target);
  if (subpath) {
    out.push_back('#');
    out += *subpath;
  }
  if (after_bar) {
    out.push_back('|');
    out += *after_bar;
  }
  out += "]]";
  return out;
}

// Keeps the form of the old target: bare name or full path, leading slash or not, `.md` or not.
// For a move from `a/Old.md` to `b/New.md`, `Old` becomes `New`, `a/Old` becomes `b/New` and
// `/a/Old.md` becomes `/b/New.md`.
std::string new_target(std::string_view old_target, std::string_view from, std::string_view to) {
  const std::string_view trimmed = text::trim(old_target);
  if (trimmed.empty()) return {};
  const bool ends_md = vt::index::reading::path::has_md(trimmed);
  if (trimmed.find('/') == std::string_view::npos) {
    const std::string_view from_name = without_md(last_component(from));
    const std::string_view to_name = without_md(last_component(to));
    // A bare name does not mention the folder, so a move that keeps the name leaves the link as it
    // was. The same holds when the names differ in ASCII case alone.
    if (::text::ascii_iequals(from_name, to_name)) return std::string(trimmed);
    std::string out(to_name);
    if (ends_md) out += ".md";
    return out;
  }
  std::string out;
  if (trimmed.front() == '/') out.push_back('/');
  out.append(without_md(to));
  if (ends_md) out += ".md";
  return out;
}

std::string new_wiki_target(std::string_view old_target, std::string_view from, std::string_view to,
                            std::string_view source) {
  const std::string_view trimmed = text::trim(old_target);
  if (trimmed.empty() || !is_dot_relative(trimmed)) return new_target(old_target, from, to);
  // Written relative to the linking note's folder: it stays so.
  const bool ends_md = vt::index::reading::path::has_md(trimmed);
  // For a note `n/a.md`, the target `../Old` and the new path `m/New.md`, this gives `../m/New`.
  // The old path plays no part, which lets the same call serve a link whose file stays while its
  // note moves.
  return relative_target(source, ends_md ? to : without_md(to));
}

std::expected<std::string, Error> rewrite_link(std::string_view text, const markdown::Item& item,
                                               std::string_view from, std::string_view to,
                                               std::string_view source) {
  // The order matters: the offsets are known to lie inside `text` before the character boundaries
  // are looked at, and before `substr` is called.
  if (item.start > item.end || item.end > text.size() || !text::is_char_boundary(text, item.start) ||
      !text::is_char_boundary(text, item.end)) {
    return std::unexpected(Error::not_found(fmt::format("link at bytes {}..{} is out of bounds", item.start, item.end)));
  }
  const std::string_view link = text.substr(item.start, item.end - item.start);
  if (const auto* w = item.kind.get_if<markdown::ItemKind::WikiLink>()) {
    return rewrite_wiki(link, "[[", *w, from, to, source);
  }
  if (const auto* e = item.kind.get_if<markdown::ItemKind::Embed>()) {
    return rewrite_wiki(link, "![[", *e, from, to, source);
  }
  // The old path is not passed on, as a Markdown destination is worked out from the new path and
  // the note's folder alone. External links fall through to the failure below.
  if (const auto* l = item.kind.get_if<markdown::ItemKind::Link>(); l && l->internal) {
    return rewrite_markdown(link, to, source);
  }
  return std::unexpected(Error::not_found(fmt::format("{} is not an inbound link", item.kind.debug())));
}

namespace {

// One requested edit joined to the parsed link it names. `item` points into the document's items,
// so the document must outlive it.
struct Found {
  LinkRange range;
  const markdown::Item* item = nullptr;
  std::string_view from;
  std::string_view to;
  std::string_view source;
};

// Links nest at most as an embed or image inside a Markdown link's label;
// anything deeper is refused rather than rewritten half.
constexpr int kMaxNesting = 4;

// The leading `false` says that the link was found but cannot be edited; `plan_moves` then reports
// the error's message instead of a missing link.
EditFailure overlap(const LinkRange& r) {
  return {false, r, Error::invalid_range(fmt::format("{}..{} overlaps another link", r.start, r.end))};
}

// `found[first, last)` in text order, outer links before the links inside
// them; appends one replacement per outermost link.
std::expected<void, EditFailure> replace_span(std::string_view text, const std::vector<Found>& found,
                                              std::size_t first, std::size_t last, int depth,
                                              std::vector<Replacement>& out) {
  // Each round takes one outermost link and, as `i + 1` up to `j`, the links that start inside it.
  // A link that starts inside but ends outside is crossed rather than nested, and fails the whole
  // call.
  for (std::size_t i = first; i < last;) {
    const Found& outer = found[i];
    std::size_t j = i + 1;
    while (j < last && found[j].range.start < outer.range.end) {
      if (found[j].range.end > outer.range.end) return std::unexpected(overlap(found[j].range));
      ++j;
    }
    std::expected<std::string, Error> replacement;
    if (j == i + 1) {
      replacement = rewrite_link(text, *outer.item, outer.from, outer.to, outer.source);
    } else {
      // Only a Markdown link may hold other links. The depth starts at 0, so groups at depths 0 to
      // 3 are accepted and one at depth 4 is refused.
      if (depth >= kMaxNesting || !outer.item->kind.get_if<markdown::ItemKind::Link>()) {
        return std::unexpected(overlap(outer.range));
      }
      // Inner links are rewritten first, on a copy of the outer link. With `[![[a.png]]](b.md)` at
      // 10..28, the embed at 11..21 shifts to 1..11; renaming it to `pic.png` makes the copy 20
      // bytes long, and the outer link is then rewritten as the item 0..20 of that copy. Without
      // the shift the inner ranges would still count from the start of the note.
      std::vector<Replacement> inner;
      if (auto ok = replace_span(text, found, i + 1, j, depth + 1, inner); !ok) return std::unexpected(ok.error());
      for (auto& r : inner) {
        r.range.start -= outer.range.start;
        r.range.end -= outer.range.start;
      }
      const std::string local =
          apply_replacements(text.substr(outer.range.start, outer.range.end - outer.range.start), inner);
      markdown::Item shifted = *outer.item;
      shifted.start = 0;
      shifted.end = local.size();
      replacement = rewrite_link(local, shifted, outer.from, outer.to, outer.source);
    }
    if (!replacement) return std::unexpected(EditFailure{false, outer.range, std::move(replacement.error())});
    // The range remains that of the original text, even where inner links changed the length;
    // `apply_replacements` relies on this.
    out.push_back({outer.range, std::move(*replacement)});
    i = j;
  }
  return {};
}

}  // namespace

std::expected<std::vector<Replacement>, EditFailure> link_replacements(std::string_view text,
                                                                       const markdown::Document& doc,
                                                                       const std::vector<LinkEdit>& edits) {
  std::vector<Found> found;
  found.reserve(edits.size());
  for (const auto& e : edits) {
    // The binary search needs the document's items ordered by start, then by end.
    auto it = std::lower_bound(doc.items.begin(), doc.items.end(), e.range,
                               [](const markdown::Item& item, const LinkRange& x) {
                                 return item.start != x.start ? item.start < x.start : item.end < x.end;
                               });
    // The search yields the first item not before the range, so both ends are compared again. A
    // range that matches no parsed link exactly is refused, and the `true` marks it as a missing
    // link.
    if (it == doc.items.end() || it->start != e.range.start || it->end != e.range.end) {
      return std::unexpected(EditFailure{true, e.range, Error::not_found("")});
    }
    found.push_back({e.range, &*it, e.from, e.to, e.source});
  }
  // At equal starts the longer link comes first, which puts an outer link before those inside it,
  // as `replace_span` expects. The sort is stable, so of two edits for the same range the earlier
  // one survives the removal of duplicates.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.range.start != b.range.start ? a.range.start < b.range.start : a.range.end > b.range.end;
  });
  // The same link recorded twice is rewritten once.
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Found& a, const Found& b) {
                            return a.range.start == b.range.start && a.range.end == b.range.end;
                          }),
              found.end());
  std::vector<Replacement> out;
  if (auto ok = replace_span(text, found, 0, found.size(), 0, out); !ok) return std::unexpected(ok.error());
  return out;
}

std::expected<std::vector<Replacement>, EditFailure> merge_replacements(std::vector<Replacement> links,
                                                                        std::vector<Replacement> definitions) {
  // Without definitions the links are returned as they came, already ordered by
  // `link_replacements`.
  if (definitions.empty()) return links;
  links.insert(links.end(), std::make_move_iterator(definitions.begin()), std::make_move_iterator(definitions.end()));
  std::stable_sort(links.begin(), links.end(),
                   [](const Replacement& a, const Replacement& b) { return a.range.start < b.range.start; });
  // Once sorted, comparing neighbours is enough to find an overlap. Ranges that merely touch, such
  // as 4..9 and 9..12, are allowed.
  for (std::size_t i = 1; i < links.size(); ++i) {
    if (links[i].range.start < links[i - 1].range.end) return std::unexpected(overlap(links[i].range));
  }
  return links;
}

// The replacements must be in text order, must not overlap and must lie inside `text`; nothing
// here checks it. Their ranges all refer to the text before any change, so earlier replacements
// never shift later ones.
std::string apply_replacements(std::string_view text, const std::vector<Replacement>& replacements) {
  std::size_t size = text.size();
  // Computes the exact final length for one allocation. Replacing the 5 bytes of `[[a]]` by
  // `[[bc]]` in a text of 13 bytes gives 13 - 5 + 6 = 14.
  for (const auto& r : replacements) size = size - (r.range.end - r.range.start) + r.text.size();
  std::string out;
  out.reserve(size);
  std::size_t cursor = 0;
  for (const auto& r : replacements) {
    out.append(text.substr(cursor, r.range.start - cursor));
    out.append(r.text);
    cursor = r.range.end;
  }
  // Copies what follows the last replacement, or the whole text when there are none.
  out.append(text.substr(cursor));
  return out;
}

}  // namespace engine::vault::notes
