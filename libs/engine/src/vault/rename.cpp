// Note renames: the checks, the link plan shared with folder renames, and
// the move with its index, buffer and linking-note updates.
#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <optional>
#include <sys/stat.h>

#include <fmt/format.h>

#include "atomic/signal_hold.hpp"

#include "convert.hpp"
#include "lint/settle.hpp"
#include "engine/vault/session.hpp"
#include "index/reading/path.hpp"
#include "markdown/document.hpp"
#include "text/unicode.hpp"
#include "vault/spread.hpp"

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

namespace {

constexpr std::size_t kWindowNotesPerWorker = 32;
constexpr std::size_t kWindowBytes = 8 * 1024 * 1024;

// The edits of every linking note, by its path before the rename.
struct Gathered {
  std::map<std::string, std::vector<notes::LinkEdit>, std::less<>> by_note;
  std::deque<std::string> kept;  // targets that stay, viewed by the edits
};

// The path of a note after the rename; a view of `path` itself or of the map.
std::string_view after_move(const notes::MoveMap& moves, const std::string& path) {
  auto it = moves.find(path);
  return it == moves.end() ? std::string_view(path) : std::string_view(it->second);
}

// Where a Markdown destination leads, seen from `source`, or nothing.
std::optional<std::string> destination_target(const vt::index::index::Index& index, std::string_view source,
                                              std::string_view dest) {
  const auto hash = dest.find('#');
  std::optional<std::string> subpath;
  if (hash != std::string_view::npos) subpath = std::string(dest.substr(hash + 1));
  return index
      .resolve_parts(source, dest.substr(0, hash), subpath, vt::index::model::LinkKind::Markdown)
      .path;
}

// The definitions of a linking note that name a moved file, or (in a note
// that changes folder) a file that stays through a path relative to the note.
std::vector<notes::Replacement> definition_replacements(const vt::index::index::Index& index,
                                                        const notes::MoveMap& moves, std::string_view text,
                                                        const markdown::Document& doc, std::string_view note,
                                                        std::string_view after) {
  std::vector<notes::Replacement> out;
  const bool refolders = notes::folder_of(note) != notes::folder_of(after);
  for (const auto& def : doc.definitions) {
    if (!def.internal) continue;
    auto target = destination_target(index, note, def.dest);
    if (!target) continue;
    std::string_view to;
    if (auto it = moves.find(*target); it != moves.end()) {
      to = it->second;
    } else if (refolders && notes::is_folder_relative(def.dest.substr(0, def.dest.find('#')), true)) {
      to = *target;
    } else {
      continue;
    }
    const std::string_view written = text.substr(def.start, def.end - def.start);
    out.push_back({{def.start, def.end}, notes::new_destination(written, to, after)});
  }
  return out;
}

}  // namespace

std::expected<notes::Plan, Error> Session::plan_moves(const notes::MoveMap& moves, bool per_note_failures) const {
  Gathered g;
  // Every inbound link of every moved file, in one pass over the notes that
  // can link to them. Each note's edits are ordered by moved file, then by
  // place, as taking the files one by one would give them.
  std::vector<std::string_view> asked;
  std::vector<const notes::MoveMap::value_type*> entries;
  asked.reserve(moves.size());
  entries.reserve(moves.size());
  for (const auto& entry : moves) {
    asked.push_back(entry.first);
    entries.push_back(&entry);
  }
  const auto inbound = index.inbound(asked);
  if (inbound.size() > notes::kMaxPlanLinks) {
    return std::unexpected(Error::rename_incomplete({std::string(notes::kTooManyLinks)}));
  }
  for (std::size_t i = 0; i < inbound.size();) {
    const std::string_view source = inbound[i].source;
    auto note = g.by_note.try_emplace(std::string(source)).first;
    auto& edits = note->second;
    const std::string_view after = after_move(moves, note->first);
    const std::size_t first = edits.size();
    for (; i < inbound.size() && inbound[i].source == source; ++i) {
      const auto& [old_path, new_path] = *entries[inbound[i].asked];
      edits.push_back({{inbound[i].range.start, inbound[i].range.end}, old_path, new_path, after});
    }
    std::stable_sort(edits.begin() + static_cast<std::ptrdiff_t>(first), edits.end(),
                     [](const notes::LinkEdit& a, const notes::LinkEdit& b) { return a.from < b.from; });
  }
  // A moved note's links written relative to its folder must follow it,
  // also where they lead to a file that stays.
  for (const auto& [old_path, new_path] : moves) {
    if (notes::folder_of(old_path) == notes::folder_of(new_path)) continue;
    const auto* record = index.note(old_path);
    if (!record) continue;
    for (const auto& link : record->links) {
      if (!notes::is_folder_relative(record->target(link), link.kind == vt::index::model::LinkKind::Markdown)) continue;
      auto target = index.resolve_parts(old_path, record->target(link), record->subpath(link), link.kind).path;
      if (!target || moves.contains(*target)) continue;
      const std::string& kept = g.kept.emplace_back(std::move(*target));
      g.by_note[old_path].push_back({{link.range.start, link.range.end}, kept, kept, new_path});
    }
  }

  notes::Plan plan;
  std::vector<std::string> failures;
  std::size_t total = 0;
  const auto too_large = [] { return Error::rename_incomplete({std::string(notes::kPlanTooLarge)}); };
  // The linking notes are read on the workers a window at a time, the texts
  // under the cap parsed there too, and the edits then made in order.
  std::vector<decltype(g.by_note)::iterator> order;
  order.reserve(g.by_note.size());
  for (auto it = g.by_note.begin(); it != g.by_note.end(); ++it) order.push_back(it);
  struct Loaded {
    std::expected<std::string, Error> text;
    std::optional<markdown::Document> doc;
  };
  std::vector<Loaded> loaded;
  for (std::size_t begin = 0; begin < order.size();) {
    // A window holds a few notes per worker and, as far as the index knows
    // their sizes, a few megabytes.
    std::size_t end = begin;
    for (std::size_t bytes = 0; end < order.size() && end - begin < kWindowNotesPerWorker * workers_ &&
                                (end == begin || bytes < kWindowBytes);
         ++end) {
      if (const auto* record = index.note(order[end]->first); record && record->text) bytes += record->text->size();
    }
    loaded.clear();
    loaded.resize(end - begin);
    spread::for_each(end - begin, workers_, [&](std::size_t i) { loaded[i].text = read_text(order[begin + i]->first); });
    // Parsed there only while the texts so far stay under the cap, so that
    // no more than it is ever parsed ahead; a note past that point that the
    // edits before it made room for is parsed below.
    std::size_t parsed = 0;
    for (std::size_t sum = total; parsed < loaded.size(); ++parsed) {
      if (!loaded[parsed].text) continue;
      if (sum + loaded[parsed].text->size() > notes::kMaxPlanBytes) break;
      sum += loaded[parsed].text->size();
    }
    spread::for_each(parsed, workers_, [&](std::size_t i) {
      if (loaded[i].text) loaded[i].doc = markdown::parse(*loaded[i].text);
    });
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      const std::string& note = order[begin + i]->first;
      const auto& edits = order[begin + i]->second;
      auto& text = loaded[i].text;
      if (!text) {
        if (!per_note_failures) return std::unexpected(text.error());
        failures.push_back(fmt::format("{}: {}", note, text.error().message()));
        continue;
      }
      // Counted before the parse as well, so that no more than the cap is
      // ever worked on.
      if (total + text->size() > notes::kMaxPlanBytes) return std::unexpected(too_large());
      total += text->size();
      if (!loaded[i].doc) loaded[i].doc = markdown::parse(*text);
      const markdown::Document& doc = *loaded[i].doc;
      auto replacements = notes::link_replacements(*text, doc, edits);
      if (replacements) {
        replacements = notes::merge_replacements(
            std::move(*replacements),
            definition_replacements(index, moves, *text, doc, note, after_move(moves, note)));
      }
      if (!replacements) {
        const auto& f = replacements.error();
        if (per_note_failures) {
          failures.push_back(f.no_link ? fmt::format("{}: no link at bytes {}..{}", note, f.range.start, f.range.end)
                                       : fmt::format("{}: {}", note, f.error.message()));
          continue;
        }
        if (f.no_link) return std::unexpected(Error::invalid_range(note));
        return std::unexpected(f.error);
      }
      for (const auto& r : *replacements) total = total - (r.range.end - r.range.start) + r.text.size();
      if (total > notes::kMaxPlanBytes) return std::unexpected(too_large());
      plan.emplace_back(note, notes::apply_replacements(*text, *replacements));
      loaded[i] = Loaded{};
    }
    begin = end;
  }
  if (!failures.empty()) return std::unexpected(Error::rename_incomplete(std::move(failures)));
  return plan;
}

std::expected<notes::Plan, Error> Session::plan_link_rewrites(std::string_view from, std::string_view to) const {
  return plan_moves(notes::MoveMap{{std::string(from), std::string(to)}}, true);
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
  // From the move to the last rewritten note the vault is half renamed: an
  // interrupt waits until it is whole.
  const quarn_atomic::SignalHold hold;
  const std::string& from = prepared.from;
  const std::string& to = prepared.to;
  const lint::SettleState settle(*this);
  if (auto moved = vault.rename(from, to); !moved) return std::unexpected(error::from_vault(std::move(moved.error())));
  if (prepared.note) {
    if (auto r = index.rename_note(from, to); !r) return std::unexpected(error::from_index(std::move(r.error())));
    if (auto r = search.rename(from, to); !r) return std::unexpected(error::from_index(std::move(r.error())));
    lint_renamed(from, to);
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
  for (auto& entry : prepared.plan) {
    if (entry.first == from) entry.first = to;
  }
  auto written = write_rename_plan(prepared.plan);
  if (!written) return std::unexpected(written.error());
  report.rewritten = std::move(*written);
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

void Session::settle_renamed_buffer(std::string_view path, std::string_view text) {
  if (auto it = buffers.find(text::trim(path)); it != buffers.end()) {
    if (it->second.is_dirty()) {
      record_conflict(it->first);
    } else {
      it->second.reset(std::string(text));
    }
  }
}

std::expected<void, Error> Session::write_renamed_links(std::string_view path, std::string_view text) {
  auto written = write_note(path, text);
  if (!written) return std::unexpected(written.error());
  settle_renamed_buffer(path, text);
  return {};
}

std::expected<std::vector<std::string>, Error> Session::write_rename_plan(const notes::Plan& items) {
  auto written = write_notes(items);
  // Notes written before a failure are settled too.
  const std::size_t done = written ? items.size() : 0;
  for (std::size_t i = 0; i < done; ++i) settle_renamed_buffer(items[i].first, items[i].second);
  return written;
}

}  // namespace engine::vault::session
