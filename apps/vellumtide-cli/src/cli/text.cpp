#include "cli/text.hpp"

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "cli/output.hpp"
#include "text/utf8.hpp"

namespace cli::text {

namespace {

const json::Value kNull;

const json::Value& member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return kNull;
  auto it = v.find(key);
  return it == v.end() ? kNull : *it;
}

std::string_view text_field(const json::Value& v, std::string_view key) {
  const auto& m = member(v, key);
  return m.is_string() ? std::string_view(m.get_ref<const std::string&>()) : std::string_view();
}

std::uint64_t count_field(const json::Value& v, std::string_view key) { return output::count_of(member(v, key)); }

bool flag(const json::Value& v, std::string_view key) {
  const auto& m = member(v, key);
  return m.is_boolean() && m.get<bool>();
}

const json::Value& list(const json::Value& v, std::string_view key) {
  static const json::Value empty = json::Value::array();
  const auto& m = member(v, key);
  return m.is_array() ? m : empty;
}

double score(const json::Value& v, std::string_view key) {
  const auto& m = member(v, key);
  if (m.is_number_unsigned()) return double(m.get<std::uint64_t>());
  if (m.is_number_integer()) return double(m.get<std::int64_t>());
  if (m.is_number_float()) return m.get<double>();
  return 0.0;
}

void line(std::string& out, std::string_view s) {
  out += s;
  out += '\n';
}

void render_info(const json::Value& r, std::string& out) {
  line(out, fmt::format("vault: {}", text_field(r, "root")));
  line(out, fmt::format("notes: {}", count_field(r, "notes")));
  line(out, fmt::format("files: {}", count_field(r, "files")));
  line(out, fmt::format("tags: {}", count_field(r, "tags")));
  line(out, fmt::format("unresolved links: {}", count_field(r, "unresolved")));
  line(out, fmt::format("read-only: {}", flag(r, "read_only") ? "yes" : "no"));
}

void render_search(const json::Value& r, std::string& out) {
  const auto& hits = list(r, "hits");
  if (hits.empty()) return line(out, "no hits");
  for (const auto& hit : hits) {
    line(out, fmt::format("{}  ({:.2f})", text_field(hit, "path"), score(hit, "score")));
    for (const auto& s : list(hit, "snippets")) {
      line(out, fmt::format("    {}: {}", count_field(s, "line"), text_field(s, "text")));
    }
  }
}

void render_links(const json::Value& r, std::string& out) {
  const auto& links = list(r, "links");
  if (links.empty()) return line(out, "no links");
  for (const auto& l : links) {
    std::string_view to = flag(l, "resolved") ? text_field(l, "to") : std::string_view("unresolved");
    line(out, fmt::format("{} {} -> {}", text_field(l, "kind"), text_field(l, "target"), to));
    if (auto ctx = text_field(l, "context"); !ctx.empty()) line(out, fmt::format("    {}", ctx));
  }
}

void render_backlinks(const json::Value& r, bool unlinked, std::string& out) {
  line(out, fmt::format("{} backlinks", count_field(r, unlinked ? "linked" : "count")));
  for (const auto& l : list(r, "links")) {
    line(out, fmt::format("    {}: {}", text_field(l, "source"), text_field(l, "context")));
  }
  if (!unlinked) return;
  line(out, fmt::format("{} unlinked mentions", count_field(r, "unlinked_count")));
  for (const auto& h : list(r, "unlinked")) line(out, fmt::format("    {}", text_field(h, "path")));
}

void render_template(const args::TemplateAction& action, const json::Value& r, std::string& out) {
  if (std::holds_alternative<args::TemplateList>(action)) {
    const auto& names = list(r, "templates");
    if (names.empty()) return line(out, "no templates");
    for (const auto& n : names) {
      line(out, fmt::format("    {}", n.is_string() ? std::string_view(n.get_ref<const std::string&>()) : ""));
    }
  } else if (std::holds_alternative<args::TemplateNew>(action)) {
    line(out, fmt::format("created: {}", text_field(r, "path")));
  } else {
    line(out, fmt::format("inserted {} bytes into {}", count_field(r, "inserted_bytes"), text_field(r, "path")));
  }
}

void render_commands(const json::Value& r, std::string& out) {
  line(out, fmt::format("{} commands", count_field(r, "count")));
  for (const auto& c : list(r, "commands")) {
    std::string params;
    for (const auto& p : list(c, "params")) {
      if (!params.empty()) params += ", ";
      params += fmt::format("{}{}: {}", text_field(p, "name"), flag(p, "required") ? "" : "?", text_field(p, "kind"));
    }
    // Padding counts characters, not display columns.
    std::string_view id = text_field(c, "id");
    std::string padded(id);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < id.size(); i += ::text::decode_at(id, i).len) ++chars;
    if (chars < 28) padded.append(28 - chars, ' ');
    line(out, fmt::format("    {} {}{} {}", padded, text_field(c, "label"), flag(c, "enabled") ? "" : "  (disabled)",
                          params));
  }
}

void render_json(const json::Value& r, std::string& out) {
  auto text = json::write_pretty(r);
  if (!text) {
    auto compact = json::write_compact(r);
    out += compact ? *compact : std::string();
  } else {
    out += *text;
  }
  out += '\n';
}

void render_export(const json::Value& r, std::string& out) {
  line(out, fmt::format("wrote {}", text_field(r, "path")));
  line(out, fmt::format("pages: {}", count_field(r, "pages")));
  line(out, fmt::format("bytes: {}", count_field(r, "bytes")));
  if (member(r, "print").is_string()) line(out, fmt::format("print: {}", text_field(r, "print")));
}

void render_doctor(const json::Value& r, std::string& out) {
  const auto& counts = member(r, "counts");
  line(out, fmt::format("unresolved links: {}", count_field(counts, "unresolved")));
  for (const auto& u : list(r, "unresolved")) {
    line(out, fmt::format("    {} -> {} ({})", text_field(u, "source"), text_field(u, "target"), text_field(u, "context")));
  }
  line(out, fmt::format("duplicate names: {}", count_field(counts, "duplicates")));
  for (const auto& d : list(r, "duplicate_names")) {
    std::string paths;
    for (const auto& p : list(d, "paths")) {
      if (!p.is_string()) continue;
      if (!paths.empty()) paths += ", ";
      paths += p.get_ref<const std::string&>();
    }
    line(out, fmt::format("    {}: {}", text_field(d, "name"), paths));
  }
  line(out, fmt::format("bad frontmatter: {}", count_field(counts, "frontmatter")));
  for (const auto& f : list(r, "frontmatter")) {
    line(out, fmt::format("    {}: {}", text_field(f, "path"), text_field(f, "problem")));
  }
  auto texts = [&](std::string_view heading, std::string_view count, std::string_view key) {
    line(out, fmt::format("{}: {}", heading, count_field(counts, count)));
    for (const auto& o : list(r, key)) {
      line(out, fmt::format("    {}", o.is_string() ? std::string_view(o.get_ref<const std::string&>()) : ""));
    }
  };
  texts("orphan attachments", "orphans", "orphan_attachments");
  texts("scan problems", "scan_problems", "scan_problems");
  texts("temporary files of interrupted writes", "temp_files", "temp_files");
}

void render_version(const json::Value& r, std::string& out) {
  std::string_view commit = text_field(r, "commit");
  std::string suffix;
  if (!commit.empty()) {
    std::string_view shown = commit.size() > 9 && ::text::is_char_boundary(commit, 9) ? commit.substr(0, 9) : commit;
    suffix = fmt::format(" ({})", shown);
  }
  line(out, fmt::format("vellumtide-cli {}{}", text_field(r, "version"), suffix));
}

}  // namespace

void tag_node(const json::Value& node, std::size_t depth, std::string& out) {
  std::string indent(depth * 2, ' ');
  line(out, fmt::format("{}{} ({})", indent, text_field(node, "tag"), count_field(node, "count")));
  for (const auto& child : list(node, "children")) tag_node(child, depth + 1, out);
}

std::string render(const args::Command& command, const json::Value& r) {
  std::string out;
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, args::Info>) {
          render_info(r, out);
        } else if constexpr (std::is_same_v<T, args::Search>) {
          render_search(r, out);
        } else if constexpr (std::is_same_v<T, args::Read>) {
          out += text_field(r, "content");
          if (!out.empty() && out.back() != '\n') out += '\n';
        } else if constexpr (std::is_same_v<T, args::Write>) {
          line(out, fmt::format("{}: {}", flag(r, "changed") ? "written" : "unchanged", text_field(r, "path")));
        } else if constexpr (std::is_same_v<T, args::Append>) {
          line(out, fmt::format("appended {} bytes to {}{}", count_field(r, "appended_bytes"), text_field(r, "path"),
                                flag(r, "created") ? " (created)" : ""));
        } else if constexpr (std::is_same_v<T, args::Links>) {
          render_links(r, out);
        } else if constexpr (std::is_same_v<T, args::Backlinks>) {
          render_backlinks(r, c.unlinked, out);
        } else if constexpr (std::is_same_v<T, args::Tags>) {
          const auto& tags = list(r, "tags");
          if (tags.empty()) line(out, "no tags");
          for (const auto& t : tags) tag_node(t, 0, out);
        } else if constexpr (std::is_same_v<T, args::Daily>) {
          line(out, fmt::format("{}{}", text_field(r, "path"), flag(r, "created") ? " (created)" : ""));
        } else if constexpr (std::is_same_v<T, args::Template>) {
          render_template(c.action, r, out);
        } else if constexpr (std::is_same_v<T, args::Commands>) {
          render_commands(r, out);
        } else if constexpr (std::is_same_v<T, args::Run> || std::is_same_v<T, args::ControlPing>) {
          render_json(r, out);
        } else if constexpr (std::is_same_v<T, args::Export>) {
          render_export(r, out);
        } else if constexpr (std::is_same_v<T, args::Doctor>) {
          render_doctor(r, out);
        } else if constexpr (std::is_same_v<T, args::Help>) {
          out += text_field(r, "usage");
          if (out.empty() || out.back() != '\n') out += '\n';
        } else if constexpr (std::is_same_v<T, args::Version>) {
          render_version(r, out);
        }
        // Mcp prints nothing: the server has answered on standard output.
      },
      command);
  return out;
}

}  // namespace cli::text
