#include <algorithm>
#include <cerrno>
#include <map>
#include <sys/stat.h>

#include <fmt/format.h>

#include "convert.hpp"
#include "engine/vault/session.hpp"
#include "index/reading/path.hpp"
#include "markdown/document.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::vault::notes {

using error::Error;

namespace {

std::string_view last_component(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view without_md(std::string_view path) {
  return vt::index::reading::path::has_md(path) ? path.substr(0, path.size() - 3) : path;
}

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

// A Markdown link keeps its form: only the path changes; an angle-bracket
// destination stays in brackets, and a title after the path is kept.
std::expected<std::string, Error> rewrite_markdown(std::string_view link, std::string_view to) {
  const auto open = link.rfind("](");
  if (link.empty() || link.back() != ')' || open == std::string_view::npos || open + 2 >= link.size() - 1) {
    return std::unexpected(Error::not_found(fmt::format("`{}` has no destination", link)));
  }
  const std::string_view dest = link.substr(open + 2, link.size() - 1 - (open + 2));
  std::size_t lead = 0;
  while (lead < dest.size() && is_space(dest[lead])) ++lead;
  std::string_view path_part;
  std::string_view rest;
  bool angle = false;
  if (lead < dest.size() && dest[lead] == '<') {
    const auto close = dest.find('>', lead + 1);
    if (close != std::string_view::npos) {
      angle = true;
      path_part = dest.substr(lead + 1, close - lead - 1);
      rest = dest.substr(close + 1);
    }
  }
  if (!angle) {
    std::size_t stop = lead;
    while (stop < dest.size() && !is_space(dest[stop])) ++stop;
    path_part = dest.substr(lead, stop - lead);
    rest = dest.substr(stop);
    if (path_part.empty()) {
      path_part = dest;
      rest = {};
      lead = 0;
    }
  }
  std::string out(link.substr(0, open + 2));
  out.append(dest.substr(0, lead));
  if (angle) out.push_back('<');
  out += encode_path(to);
  if (auto hash = path_part.find('#'); hash != std::string_view::npos) out.append(path_part.substr(hash));
  if (angle) out.push_back('>');
  out.append(rest);
  out.push_back(')');
  return out;
}

}  // namespace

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

std::string new_target(std::string_view old_target, std::string_view from, std::string_view to) {
  const std::string_view trimmed = text::trim(old_target);
  if (trimmed.empty()) return {};
  const bool ends_md = vt::index::reading::path::has_md(trimmed);
  if (trimmed.find('/') == std::string_view::npos) {
    const std::string_view from_name = without_md(last_component(from));
    const std::string_view to_name = without_md(last_component(to));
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

std::expected<std::string, Error> rewrite_link(std::string_view text, const markdown::Item& item,
                                               std::string_view from, std::string_view to) {
  if (item.start > item.end || item.end > text.size() || !text::is_char_boundary(text, item.start) ||
      !text::is_char_boundary(text, item.end)) {
    return std::unexpected(Error::not_found(fmt::format("link at bytes {}..{} is out of bounds", item.start, item.end)));
  }
  if (const auto* w = item.kind.get_if<markdown::ItemKind::WikiLink>()) {
    return wrap("[[", new_target(w->target, from, to), w->subpath, w->alias);
  }
  if (const auto* e = item.kind.get_if<markdown::ItemKind::Embed>()) {
    return wrap("![[", new_target(e->target, from, to), e->subpath, e->size);
  }
  if (const auto* l = item.kind.get_if<markdown::ItemKind::Link>(); l && l->internal) {
    return rewrite_markdown(text.substr(item.start, item.end - item.start), to);
  }
  return std::unexpected(Error::not_found(fmt::format("{} is not an inbound link", item.kind.debug())));
}

namespace {

struct Found {
  LinkRange range;
  const markdown::Item* item = nullptr;
  std::string_view from;
  std::string_view to;
};

// Links nest at most as an embed or image inside a Markdown link's label;
// anything deeper is refused rather than rewritten half.
constexpr int kMaxNesting = 4;

EditFailure overlap(const LinkRange& r) {
  return {false, r, Error::invalid_range(fmt::format("{}..{} overlaps another link", r.start, r.end))};
}

// `found[first, last)` in text order, outer links before the links inside
// them; appends one replacement per outermost link.
std::expected<void, EditFailure> replace_span(std::string_view text, const std::vector<Found>& found,
                                              std::size_t first, std::size_t last, int depth,
                                              std::vector<Replacement>& out) {
  for (std::size_t i = first; i < last;) {
    const Found& outer = found[i];
    std::size_t j = i + 1;
    while (j < last && found[j].range.start < outer.range.end) {
      if (found[j].range.end > outer.range.end) return std::unexpected(overlap(found[j].range));
      ++j;
    }
    std::expected<std::string, Error> replacement;
    if (j == i + 1) {
      replacement = rewrite_link(text, *outer.item, outer.from, outer.to);
    } else {
      if (depth >= kMaxNesting || !outer.item->kind.get_if<markdown::ItemKind::Link>()) {
        return std::unexpected(overlap(outer.range));
      }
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
      replacement = rewrite_link(local, shifted, outer.from, outer.to);
    }
    if (!replacement) return std::unexpected(EditFailure{false, outer.range, std::move(replacement.error())});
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
    auto it = std::lower_bound(doc.items.begin(), doc.items.end(), e.range,
                               [](const markdown::Item& item, const LinkRange& x) {
                                 return item.start != x.start ? item.start < x.start : item.end < x.end;
                               });
    if (it == doc.items.end() || it->start != e.range.start || it->end != e.range.end) {
      return std::unexpected(EditFailure{true, e.range, Error::not_found("")});
    }
    found.push_back({e.range, &*it, e.from, e.to});
  }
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

std::string apply_replacements(std::string_view text, const std::vector<Replacement>& replacements) {
  std::size_t size = text.size();
  for (const auto& r : replacements) size = size - (r.range.end - r.range.start) + r.text.size();
  std::string out;
  out.reserve(size);
  std::size_t cursor = 0;
  for (const auto& r : replacements) {
    out.append(text.substr(cursor, r.range.start - cursor));
    out.append(r.text);
    cursor = r.range.end;
  }
  out.append(text.substr(cursor));
  return out;
}

std::expected<std::string, std::string> rewrite_note(std::string_view text, const std::vector<LinkRange>& ranges,
                                                     std::string_view from, std::string_view to) {
  const markdown::Document doc = markdown::parse(text);
  std::vector<LinkEdit> edits;
  edits.reserve(ranges.size());
  for (const auto& r : ranges) edits.push_back({r, from, to});
  auto replacements = link_replacements(text, doc, edits);
  if (!replacements) {
    const auto& f = replacements.error();
    if (f.no_link) return std::unexpected(fmt::format("no link at bytes {}..{}", f.range.start, f.range.end));
    return std::unexpected(f.error.message());
  }
  return apply_replacements(text, *replacements);
}

}  // namespace engine::vault::notes

namespace engine::vault::session {

using error::Error;

namespace {

std::expected<bool, Error> exists_at(const std::filesystem::path& resolved, std::string_view shown) {
  struct stat st {};
  if (::stat(resolved.c_str(), &st) == 0) return true;
  const int e = errno;
  if (e == ENOENT || e == ENOTDIR) return false;
  return std::unexpected(error::from_vault(::vault::io("inspect the file", std::filesystem::path(shown), e)));
}

}  // namespace

bool Session::is_folder(std::string_view path) const {
  const std::string_view trimmed = text::trim(path);
  if (trimmed.empty()) return false;
  auto resolved = vault.resolve(trimmed);
  if (!resolved) return false;
  struct stat st {};
  return ::stat(resolved->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::expected<notes::Plan, Error> Session::plan_link_rewrites(std::string_view from, std::string_view to) const {
  const auto links = index.backlinks(from);
  if (links.size() > notes::kMaxPlanLinks) {
    return std::unexpected(Error::rename_incomplete({std::string(notes::kTooManyLinks)}));
  }
  std::map<std::string, std::vector<notes::LinkRange>, std::less<>> by_note;
  for (const auto& l : links) by_note[l.source].push_back({l.range.start, l.range.end});
  notes::Plan plan;
  std::vector<std::string> failures;
  std::size_t planned = 0;
  for (const auto& [path, ranges] : by_note) {
    auto text = read_text(path);
    if (!text) {
      failures.push_back(fmt::format("{}: {}", path, text.error().message()));
      continue;
    }
    // Counted before the parse as well, so that no more than the cap is
    // ever worked on.
    if (planned + text->size() > notes::kMaxPlanBytes) {
      return std::unexpected(Error::rename_incomplete({std::string(notes::kPlanTooLarge)}));
    }
    auto rewritten = notes::rewrite_note(*text, ranges, from, to);
    if (!rewritten) {
      failures.push_back(fmt::format("{}: {}", path, rewritten.error()));
      continue;
    }
    planned += rewritten->size();
    if (planned > notes::kMaxPlanBytes) {
      return std::unexpected(Error::rename_incomplete({std::string(notes::kPlanTooLarge)}));
    }
    plan.emplace_back(path, std::move(*rewritten));
  }
  if (!failures.empty()) return std::unexpected(Error::rename_incomplete(std::move(failures)));
  return plan;
}

std::expected<notes::PreparedRename, Error> Session::prepare_rename(std::string_view from_raw,
                                                                    std::string_view to_raw,
                                                                    bool update_links) const {
  if (!scan.finished) return std::unexpected(Error::indexing(scan.done, scan.total));
  const std::string_view from_trimmed = text::trim(from_raw);
  const std::string_view to_trimmed = text::trim(to_raw);
  auto from = is_markdown(from_trimmed) ? note_path(from_trimmed) : file_path(from_trimmed);
  if (!from) return std::unexpected(from.error());
  auto to = is_markdown(to_trimmed) ? note_path(to_trimmed) : file_path(to_trimmed);
  if (!to) return std::unexpected(to.error());
  notes::PreparedRename out;
  out.from = *from;
  out.to = *to;
  out.note = is_markdown(*from);
  if (*from == *to) {
    out.nothing_to_do = true;
    return out;
  }
  if (is_markdown(*from) != is_markdown(*to)) {
    return std::unexpected(Error::invalid_path(
        fmt::format("`{}` cannot be renamed to `{}`: the extension kind must stay the same", *from, *to)));
  }
  if (out.note) {
    if (!index.note(*from)) return std::unexpected(Error::not_found(fmt::format("`{}` is not a note of this vault", *from)));
  } else {
    auto resolved = vault.resolve(*from);
    if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
    auto there = exists_at(*resolved, *from);
    if (!there) return std::unexpected(there.error());
    if (!*there) return std::unexpected(Error::not_found(fmt::format("`{}` does not exist", *from)));
    // Folders move with their files through the folder rename.
    if (is_folder(*from)) return std::unexpected(Error::invalid_path(*from));
  }
  auto target = vault.resolve(*to);
  if (!target) return std::unexpected(error::from_vault(std::move(target.error())));
  auto taken = exists_at(*target, *to);
  if (!taken) return std::unexpected(taken.error());
  if (*taken) return std::unexpected(Error::exists(*to));
  if (const auto* b = buffer(*to); b && b->is_dirty()) return std::unexpected(Error::dirty(*to));
  if (read_only()) return std::unexpected(Error::read_only());
  if (auto r = vault.resolve_mutating(*from); !r) return std::unexpected(error::from_vault(std::move(r.error())));
  if (auto r = vault.resolve_mutating(*to); !r) return std::unexpected(error::from_vault(std::move(r.error())));
  if (auto ok = vt::index::reading::path::validate(*to, !out.note); !ok) {
    return std::unexpected(error::from_index(std::move(ok.error())));
  }
  if (update_links) {
    auto plan = plan_link_rewrites(*from, *to);
    if (!plan) return std::unexpected(plan.error());
    out.plan = std::move(*plan);
  }
  return out;
}

std::expected<notes::RenameReport, Error> Session::commit_rename(notes::PreparedRename prepared) {
  notes::RenameReport report;
  if (prepared.nothing_to_do) return report;
  const std::string& from = prepared.from;
  const std::string& to = prepared.to;
  if (auto moved = vault.rename(from, to); !moved) return std::unexpected(error::from_vault(std::move(moved.error())));
  if (prepared.note) {
    if (auto r = index.rename_note(from, to); !r) return std::unexpected(error::from_index(std::move(r.error())));
    if (auto r = search.rename(from, to); !r) return std::unexpected(error::from_index(std::move(r.error())));
    knowledge_rename(from, to);
  } else {
    for (auto f : index.files()) {
      if (f == from) {
        if (auto r = index.remove_file(from); !r) return std::unexpected(error::from_index(std::move(r.error())));
        break;
      }
    }
    if (auto r = index.add_file(to); !r) return std::unexpected(error::from_index(std::move(r.error())));
  }
  if (auto node = buffers.extract(from)) {
    node.mapped().path = to;
    node.key() = to;
    buffers.erase(to);
    buffers.insert(std::move(node));
  }
  for (auto& [path, text] : prepared.plan) {
    const std::string& written = path == from ? to : path;
    if (auto r = write_renamed_links(written, text); !r) return std::unexpected(r.error());
    report.rewritten.push_back(written);
  }
  std::sort(report.rewritten.begin(), report.rewritten.end());
  report.rewritten.erase(std::unique(report.rewritten.begin(), report.rewritten.end()), report.rewritten.end());
  return report;
}

std::expected<notes::RenameReport, Error> Session::rename_note(std::string_view from, std::string_view to,
                                                               bool update_links) {
  const std::string_view from_trimmed = text::trim(from);
  if (!is_markdown(from_trimmed) && is_folder(from_trimmed)) {
    return rename_folder(from_trimmed, text::trim(to), update_links);
  }
  auto prepared = prepare_rename(from, to, update_links);
  if (!prepared) return std::unexpected(prepared.error());
  return commit_rename(std::move(*prepared));
}

std::expected<void, Error> Session::write_renamed_links(std::string_view path, std::string_view text) {
  auto written = write_note(path, text);
  if (!written) return std::unexpected(written.error());
  if (auto it = buffers.find(text::trim(path)); it != buffers.end()) {
    if (it->second.is_dirty()) {
      record_conflict(it->first);
    } else {
      it->second.reset(std::string(text));
    }
  }
  return {};
}

}  // namespace engine::vault::session
