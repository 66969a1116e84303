/*
 * Builds the health report in one pass over an open session. The unresolved links come from an
 * engine command, while duplicates, frontmatter and orphans are worked out here from the session's
 * index and the text of each note. The findings gather in `Found` and are moved into one JSON
 * object at the end, together with the problems and leftovers the session itself recorded.
 */
#include "cli/commands/doctor.hpp"

#include <set>

#include "cli/commands/notes.hpp"
#include "cli/output.hpp"
#include "markdown/frontmatter.hpp"
#include "text/unicode.hpp"

namespace cli::commands::doctor {

std::vector<json::Value> duplicate_names(const std::map<std::string, std::vector<std::string>>& groups) {
  std::vector<json::Value> out;
  for (const auto& [name, paths] : groups) {
    // A name held by a single path is no duplicate; the map's ordering gives the output its order.
    if (paths.size() < 2) continue;
    json::Value g = json::Value::object();
    g["name"] = name;
    g["paths"] = paths;
    out.push_back(std::move(g));
  }
  return out;
}

namespace {

// Lower-cased, so names that differ only in case fall into the same group.
std::string name_of(std::string_view path) { return text::to_lower(notes::note_name(path)); }

json::Value problem(std::string_view path, std::string message) {
  json::Value r = json::Value::object();
  r["path"] = std::string(path);
  r["problem"] = std::move(message);
  return r;
}

}  // namespace

std::expected<json::Value, engine::error::Error> doctor(Ctx& ctx) {
  // The only failure that ends the check; later ones become entries in the report.
  auto unresolved = ctx.run("links.unresolved", json::Value::object());
  if (!unresolved) return std::unexpected(std::move(unresolved.error()));

  // The session may have been opened without its indexes, so they must exist before `index` is
  // read directly.
  ctx.session.ensure_indexed();
  const auto& index = ctx.session.index;
  std::vector<std::string> notes;
  for (auto p : index.notes()) notes.emplace_back(p);

  std::set<std::string, std::less<>> linked;
  for (const auto& n : notes) {
    for (const auto& link : index.outgoing(n)) {
      // A link that resolved to nothing has no path and cannot save an attachment from being an
      // orphan.
      if (link.resolution.path) linked.insert(*link.resolution.path);
    }
  }

  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& n : notes) groups[name_of(n)].push_back(n);

  Found found;
  found.duplicate_names = duplicate_names(groups);
  for (const auto& n : notes) {
    auto checked = ctx.session.note_path(n);
    if (!checked) {
      // An unreadable note is listed under `frontmatter` with the reason, and the loop goes on to
      // the next one.
      found.frontmatter.push_back(problem(n, checked.error().message()));
      continue;
    }
    auto text = ctx.session.read_text(*checked);
    if (!text) {
      found.frontmatter.push_back(problem(n, text.error().message()));
      continue;
    }
    std::string_view first(*text);
    // A note without a newline is one line, so the whole text is compared.
    if (auto nl = first.find('\n'); nl != std::string_view::npos) first = first.substr(0, nl);
    // Trailing whitespace after the opening `---` is ignored. A note that opens this way but in
    // which no block can be located is reported.
    if (text::trim_end(first) == "---" && !markdown::frontmatter::yaml::locate(*text)) {
      found.frontmatter.push_back(problem(n, "the frontmatter block is never closed"));
    }
  }
  for (auto f : index.files()) {
    if (!linked.contains(f)) found.orphan_attachments.emplace_back(f);
  }

  const json::Value& u = *unresolved;
  std::uint64_t unresolved_count = 0;
  json::Value unresolved_links = json::Value::array();
  // A result of another shape leaves the count at 0 and the list empty rather than failing the
  // report.
  if (u.is_object()) {
    if (auto it = u.find("count"); it != u.end()) unresolved_count = output::count_of(*it);
    if (auto it = u.find("links"); it != u.end() && it->is_array()) unresolved_links = *it;
  }
  json::Value report = json::Value::object();
  // Why notes may be missing: folders and notes the scan could not read.
  const auto& scan_problems = ctx.session.problems;
  const auto& leftovers = ctx.session.leftovers;
  // The sizes must be taken before the lists are moved into the report below, which would leave
  // them empty.
  report["counts"] = {{"duplicates", found.duplicate_names.size()},
                      {"frontmatter", found.frontmatter.size()},
                      {"orphans", found.orphan_attachments.size()},
                      {"scan_problems", scan_problems.size()},
                      {"temp_files", leftovers.size()},
                      {"unresolved", unresolved_count}};
  report["scan_problems"] = scan_problems;
  report["temp_files"] = leftovers;
  report["duplicate_names"] = json::Value(std::move(found.duplicate_names));
  report["frontmatter"] = json::Value(std::move(found.frontmatter));
  report["orphan_attachments"] = std::move(found.orphan_attachments);
  report["unresolved"] = std::move(unresolved_links);
  return report;
}

}  // namespace cli::commands::doctor
