#include <fmt/format.h>

#include <set>

#include "cli/commands.hpp"
#include "cli/commands/clock.hpp"
#include "cli/commands/ctx.hpp"
#include "cli/commands/doctor.hpp"
#include "cli/commands/meta_list.hpp"
#include "cli/commands/notes.hpp"
#include "cli/commands/remote.hpp"
#include "cli/output.hpp"
#include "whiteboard/doc/board.hpp"
#include "whiteboard/render/export.hpp"

namespace cli::commands {

namespace {

using error::Error;
using Result = std::expected<json::Value, Error>;

json::Value object_of(std::initializer_list<std::pair<const char*, std::string>> members) {
  json::Value o = json::Value::object();
  for (const auto& [k, v] : members) o[k] = v;
  return o;
}

Result engine_result(std::expected<json::Value, engine::error::Error> r) {
  if (!r) return std::unexpected(Error::from_engine(std::move(r.error())));
  return std::move(*r);
}

Result not_built(std::string_view id, std::string_view what) {
  return std::unexpected(Error::from_engine(engine::error::Error::command_failed(
      id, engine::error::CommandError::make("not_built", fmt::format("{} is not built yet", what)))));
}

Result append(Ctx& ctx, const args::Append& a, const std::string& input) {
  auto old = ctx.run("note.read", object_of({{"path", a.path}}));
  std::string content;
  bool created = false;
  if (old) {
    if (old->is_object()) {
      auto it = old->find("content");
      if (it != old->end() && it->is_string()) content = std::move(it->get_ref<std::string&>());
    }
  } else if (remote::is_not_found(old.error())) {
    created = true;
  } else {
    return std::unexpected(Error::from_engine(std::move(old.error())));
  }
  content += input;
  json::Value p = object_of({{"path", a.path}});
  p["content"] = std::move(content);
  auto written = ctx.run("note.write", p);
  if (!written) return std::unexpected(Error::from_engine(std::move(written.error())));
  return remote::append_result(a.path, input.size(), created, *written);
}

Result backlinks_unlinked(Ctx& ctx, const std::string& path) {
  auto back = ctx.run("links.backlinks", object_of({{"path", path}}));
  if (!back) return std::unexpected(Error::from_engine(std::move(back.error())));
  std::set<std::string, std::less<>> linked;
  std::uint64_t linked_count = 0;
  if (back->is_object()) {
    if (auto it = back->find("links"); it != back->end() && it->is_array()) {
      for (const auto& l : *it) {
        auto s = l.is_object() ? l.find("source") : l.end();
        linked.insert(l.is_object() && s != l.end() && s->is_string() ? s->get<std::string>() : std::string());
      }
    }
    if (auto it = back->find("count"); it != back->end() && it->is_number_unsigned()) {
      linked_count = it->get<std::uint64_t>();
    }
  }
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() >= 3 && name[name.size() - 3] == '.' && (name[name.size() - 2] | 0x20) == 'm' &&
      (name[name.size() - 1] | 0x20) == 'd') {
    name.resize(name.size() - 3);
  }
  for (char& c : name) {
    if (c == '"') c = ' ';
  }
  json::Value q = json::Value::object();
  q["limit"] = 200;
  q["query"] = "\"" + name + "\"";
  auto found = ctx.run("search", q);
  if (!found) return std::unexpected(Error::from_engine(std::move(found.error())));
  json::Value kept = json::Value::array();
  if (found->is_object()) {
    if (auto it = found->find("hits"); it != found->end() && it->is_array()) {
      for (auto& hit : *it) {
        auto p = hit.is_object() ? hit.find("path") : hit.end();
        std::string hp = hit.is_object() && p != hit.end() && p->is_string() ? p->get<std::string>() : std::string();
        if (hp == path || linked.contains(hp)) continue;
        kept.push_back(std::move(hit));
      }
    }
  }
  json::Value out = json::Value::object();
  out["linked"] = linked_count;
  out["path"] = path;
  out["unlinked_count"] = std::uint64_t(kept.size());
  out["unlinked"] = std::move(kept);
  return out;
}

Result template_insert(Ctx& ctx, const args::TemplateInsert& t) {
  if (auto opened = ctx.run("buffer.open", object_of({{"path", t.path}})); !opened) {
    return std::unexpected(Error::from_engine(std::move(opened.error())));
  }
  auto inserted = ctx.run("template.insert", object_of({{"path", t.path}, {"template", t.template_name}}));
  if (!inserted) return std::unexpected(Error::from_engine(std::move(inserted.error())));
  auto saved = ctx.run("buffer.save", object_of({{"path", t.path}}));
  if (!saved) return std::unexpected(Error::from_engine(std::move(saved.error())));
  json::Value out = json::Value::object();
  out["changed"] = remote::changed_of(*saved);
  out["inserted_bytes"] = output::field_count(*inserted);
  out["path"] = t.path;
  return out;
}

Result export_pdf(Ctx& ctx, const args::Pdf& p) {
  json::Value params = object_of({{"path", p.path}});
  if (p.out) params["out"] = *p.out;
  if (p.page) params["page"] = *p.page;
  if (p.margin_mm) params["margins_mm"] = double(*p.margin_mm);
  if (p.print) params["print"] = true;
  if (!p.out || !notes::is_host_path(*p.out)) {
    if (!ctx.registry.find("export.pdf")) return not_built("export.pdf", "PDF export");
    return engine_result(ctx.run("export.pdf", params));
  }
  // A rendering failure for a host path is a command failure of
  // `export.pdf`, with its own code deciding the exit code.
  return not_built("export.pdf", "PDF export");
}

Result export_whiteboard(Ctx& ctx, const args::Whiteboard& w) {
  const std::string& path = w.path;
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (ext != "draw" && ext != "excalidraw") {
    return std::unexpected(Error::usage(fmt::format("`{}` is not a whiteboard: expected `.draw` or `.excalidraw`", path)));
  }
  auto text = ctx.session.read_text(path);
  if (!text) return std::unexpected(Error::from_engine(std::move(text.error())));
  auto board = whiteboard::doc::board::Whiteboard::from_str(*text);
  if (!board) {
    return std::unexpected(Error::usage(fmt::format("`{}` is not a valid whiteboard: {}", path, board.error().message())));
  }
  std::string svg = whiteboard::render::export_::export_svg(*board);
  std::string out;
  if (w.out) {
    out = *w.out;
  } else {
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (std::string_view suffix : {".draw", ".excalidraw"}) {
      if (name.ends_with(suffix)) {
        name.resize(name.size() - suffix.size());
        break;
      }
    }
    out = fmt::format("{}{}.svg", folder, name);
  }
  if (notes::is_host_path(out)) return notes::write_host_file(out, svg, false);
  if (!ctx.registry.find("file.export_whiteboard_svg")) {
    return not_built("file.export_whiteboard_svg", "whiteboard export into the vault");
  }
  json::Value params = object_of({{"out", out}});
  params["svg"] = std::move(svg);
  return engine_result(ctx.run("file.export_whiteboard_svg", params));
}

Result dispatch(Ctx& ctx, const args::Command& command, const std::optional<std::string>& input) {
  return std::visit(
      [&](const auto& c) -> Result {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, args::Info>) {
          return engine_result(ctx.run("vault.info", nullptr));
        } else if constexpr (std::is_same_v<T, args::Search>) {
          json::Value p = object_of({{"query", c.query}});
          if (c.limit) p["limit"] = *c.limit;
          return engine_result(ctx.run("search", p));
        } else if constexpr (std::is_same_v<T, args::Read>) {
          return engine_result(ctx.run("note.read", object_of({{"path", c.path}})));
        } else if constexpr (std::is_same_v<T, args::Write>) {
          json::Value p = object_of({{"path", c.path}});
          p["content"] = input.value_or("");
          return engine_result(ctx.run("note.write", p));
        } else if constexpr (std::is_same_v<T, args::Append>) {
          return append(ctx, c, input.value_or(""));
        } else if constexpr (std::is_same_v<T, args::Links>) {
          return engine_result(ctx.run("links.outgoing", object_of({{"path", c.path}})));
        } else if constexpr (std::is_same_v<T, args::Backlinks>) {
          if (c.unlinked) return backlinks_unlinked(ctx, c.path);
          return engine_result(ctx.run("links.backlinks", object_of({{"path", c.path}})));
        } else if constexpr (std::is_same_v<T, args::Tags>) {
          json::Value p = json::Value::object();
          if (c.prefix) p["prefix"] = *c.prefix;
          return engine_result(ctx.run("tags.list", c.prefix ? p : json::Value()));
        } else if constexpr (std::is_same_v<T, args::Daily>) {
          // The user's day, not the UTC day.
          json::Value p = json::Value::object();
          if (c.date) p["date"] = *c.date;
          p["utc_offset_minutes"] = clock::local_utc_offset_minutes();
          return engine_result(ctx.run("daily.open", p));
        } else if constexpr (std::is_same_v<T, args::Template>) {
          if (std::holds_alternative<args::TemplateList>(c.action)) return engine_result(ctx.run("template.list", nullptr));
          if (const auto* n = std::get_if<args::TemplateNew>(&c.action)) {
            return engine_result(
                ctx.run("template.create_note", object_of({{"path", n->path}, {"template", n->template_name}})));
          }
          return template_insert(ctx, std::get<args::TemplateInsert>(c.action));
        } else if constexpr (std::is_same_v<T, args::Commands>) {
          return meta::list_commands(ctx);
        } else if constexpr (std::is_same_v<T, args::Run>) {
          return engine_result(ctx.run(c.id, c.params.value_or(json::Value())));
        } else if constexpr (std::is_same_v<T, args::Export>) {
          if (const auto* p = std::get_if<args::Pdf>(&c.format)) return export_pdf(ctx, *p);
          return export_whiteboard(ctx, std::get<args::Whiteboard>(c.format));
        } else if constexpr (std::is_same_v<T, args::Doctor>) {
          return engine_result(doctor::doctor(ctx));
        } else {
          // help, the version, control ping and mcp are answered by the driver.
          return json::Value();
        }
      },
      command);
}

// A read-only session holds no lock and has nothing to write back: freeing
// its indexes only delays the exit, so the process keeps it to the end.
engine::vault::session::Session* kept_session = nullptr;

}  // namespace

std::expected<json::Value, Error> run_local(const std::string& vault, const args::Command& command,
                                            const std::optional<std::string>& input) {
  using engine::vault::session::Session;
  auto session = args::is_forwarded(command) ? Session::open_with(vault, engine::prefs::config::SessionConfig{})
                                             : Session::open_read_only(vault);
  if (!session) return std::unexpected(Error::from_engine(std::move(session.error())));
  engine::registry::Registry<Session> registry;
  if (auto r = engine::commands::register_core(registry); !r) return std::unexpected(Error::from_engine(std::move(r.error())));
  Ctx ctx{*session, registry};
  auto result = dispatch(ctx, command, input);
  if (session->read_only() && !kept_session) kept_session = new Session(std::move(*session));
  return result;
}

}  // namespace cli::commands
