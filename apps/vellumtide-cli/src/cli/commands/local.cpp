/*
 * Runs one parsed subcommand inside this process. `run_local` opens the session in the mode the
 * subcommand needs, registers the engine commands and passes both as a `Ctx` to `dispatch`, which
 * maps the subcommand's type to an engine command id and its JSON parameters. Exports, the doctor
 * report and the note helpers need more than one such call and have their own functions. Engine
 * errors are converted to command line errors on the way out, and the session is finally parked
 * rather than destroyed.
 */
#include <cstdlib>

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/commands/clock.hpp"
#include "cli/commands/ctx.hpp"
#include "cli/commands/doctor.hpp"
#include "cli/commands/meta_list.hpp"
#include "cli/commands/notes.hpp"
#include "engine/builtin/export_commands.hpp"
#include "whiteboard/doc/board.hpp"
#include "whiteboard/render/export.hpp"
#include "text/ascii.hpp"

namespace cli::commands {

namespace {

using error::Error;
using Result = std::expected<json::Value, Error>;

// Converts only the error side, so that engine calls and the helpers here share one result type;
// the value is moved through unchanged.
Result engine_result(std::expected<json::Value, engine::error::Error> r) {
  if (!r) return std::unexpected(Error::from_engine(std::move(r.error())));
  return std::move(*r);
}

// Options that were not given are left out of the parameters, so the engine sees them as absent.
// The same object serves both routes: the registered command for a vault path or no `out`, and a
// direct render for a host path.
Result export_pdf(Ctx& ctx, const args::Pdf& p) {
  json::Value params = notes::texts({{"path", p.path}});
  if (p.out) params["out"] = *p.out;
  if (p.page) params["page"] = *p.page;
  if (p.margin_mm) params["margins_mm"] = double(*p.margin_mm);
  if (p.print) params["print"] = true;
  // `out` is tested for presence first, since the host path test reads its value.
  if (!p.out || !notes::is_host_path(*p.out)) return engine_result(ctx.run("export.pdf", params));
  // A rendering failure for a host path is a command failure of
  // `export.pdf`, with its own code deciding the exit code.
  auto rendered = engine::builtin::export_commands::render_pdf(ctx.session, params);
  if (!rendered) {
    return std::unexpected(Error::from_engine(engine::error::Error::command_failed("export.pdf", rendered.error())));
  }
  auto written = notes::write_host_file(*p.out, rendered->bytes, true);
  // A failed write returns here, because the page count below is added to the object of a
  // successful one.
  if (!written) return written;
  (*written)["pages"] = rendered->pages;
  // Nothing is ever printed, whichever way the file goes.
  if (p.print) (*written)["print"] = "print_unavailable";
  return written;
}

// Reads and parses the board, renders it to SVG, then settles the target. A wrong extension or an
// unparsable board is a usage error, while a failed read keeps the engine's error.
Result export_whiteboard(Ctx& ctx, const args::Whiteboard& w) {
  const std::string& path = w.path;
  auto dot = path.rfind('.');
  // Only the part after the last dot counts, in lower case: `Plan.DRAW` gives `draw`. A path
  // without a dot gives an empty extension and is refused below.
  const std::string ext = dot == std::string::npos ? std::string() : text::ascii_lower(path.substr(dot + 1));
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
    // Without `--out` the SVG goes beside the board. `a/plan.draw` splits into the folder `a/`,
    // slash included, and the name `plan.draw`, which loses its suffix and gives `a/plan.svg`.
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (std::string_view suffix : {".draw", ".excalidraw"}) {
      if (name.ends_with(suffix)) {
        name.resize(name.size() - suffix.size());
        // At most one suffix is removed: `x.excalidraw.draw` becomes `x.excalidraw`, and going on
        // would strip that as well.
        break;
      }
    }
    out = fmt::format("{}{}.svg", folder, name);
  }
  // A host path is written directly; any other target goes through the engine command, which
  // receives the finished SVG as a parameter.
  if (notes::is_host_path(out)) return notes::write_host_file(out, svg, false);
  json::Value params = notes::texts({{"out", out}});
  params["svg"] = std::move(svg);
  return engine_result(ctx.run("file.export_whiteboard_svg", params));
}

// The branch is chosen at compile time from the alternative's type, so each one may use the fields
// of its own struct. A new alternative without a branch compiles and falls into the last one,
// which answers null.
Result dispatch(Ctx& ctx, const args::Command& command, const std::optional<std::string>& input) {
  return std::visit(
      [&](const auto& c) -> Result {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, args::Info>) {
          return engine_result(ctx.run("vault.info", nullptr));
        } else if constexpr (std::is_same_v<T, args::Search>) {
          json::Value p = notes::texts({{"query", c.query}});
          if (c.limit) p["limit"] = *c.limit;
          return engine_result(ctx.run("search", p));
        } else if constexpr (std::is_same_v<T, args::Read>) {
          return engine_result(ctx.run("note.read", notes::texts({{"path", c.path}})));
        } else if constexpr (std::is_same_v<T, args::Write>) {
          // Uses `call` rather than `run`, so the text is held to the note limit. Absent input is
          // written as an empty text.
          return notes::write(ctx.call(), c.path, input.value_or(""));
        } else if constexpr (std::is_same_v<T, args::Append>) {
          return notes::append(ctx.call(), c.path, input.value_or(""));
        } else if constexpr (std::is_same_v<T, args::Links>) {
          return engine_result(ctx.run("links.outgoing", notes::texts({{"path", c.path}})));
        } else if constexpr (std::is_same_v<T, args::Backlinks>) {
          // Unlinked mentions take a helper of their own; plain backlinks are a single engine
          // command.
          if (c.unlinked) return notes::backlinks(ctx, c.path);
          return engine_result(ctx.run("links.backlinks", notes::texts({{"path", c.path}})));
        } else if constexpr (std::is_same_v<T, args::Tags>) {
          json::Value p = json::Value::object();
          if (c.prefix) p["prefix"] = *c.prefix;
          // Without a prefix the command gets null, not an empty object.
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
                ctx.run("template.create_note", notes::texts({{"path", n->path}, {"template", n->template_name}})));
          }
          // The other two actions have returned by now, so `std::get` cannot throw.
          const auto& i = std::get<args::TemplateInsert>(c.action);
          return notes::template_insert(ctx.call(), i.path, i.template_name);
        } else if constexpr (std::is_same_v<T, args::Commands>) {
          return meta::list_commands(ctx);
        } else if constexpr (std::is_same_v<T, args::Run>) {
          // The id is passed on as typed, and missing parameters become null; the registry does
          // the lookup and the checks.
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

// A session has nothing to write back: once its lock is released, freeing
// its indexes piece by piece only delays the exit, so the process keeps it
// to the end.
engine::vault::session::Session* kept_session = nullptr;

// The indexes are built when a command first consults them; with
// VELLUMTIDE_INDEX_AT_OPEN set (and not empty) they are built at open, as a
// check that both ways give the same answers.
engine::vault::session::Indexing indexing() {
  const char* at_open = std::getenv("VELLUMTIDE_INDEX_AT_OPEN");
  // The variable may be unset, so the pointer is tested before its first character is read.
  return at_open && *at_open ? engine::vault::session::Indexing::AtOpen : engine::vault::session::Indexing::OnFirstUse;
}

}  // namespace

std::expected<json::Value, Error> run_local(const std::string& vault, const args::Command& command,
                                            const std::optional<std::string>& input) {
  using engine::vault::session::Session;
  // The forwarding flag also decides the access: subcommands that may write open the vault for
  // writing, the others read-only. Both modes use the same indexing choice.
  auto session = args::is_forwarded(command)
                     ? Session::open_with(vault, engine::prefs::config::SessionConfig{}, 0, indexing())
                     : Session::open_read_only(vault, 0, indexing());
  if (!session) return std::unexpected(Error::from_engine(std::move(session.error())));
  engine::registry::Registry<Session> registry;
  if (auto r = engine::commands::register_all(registry); !r) return std::unexpected(Error::from_engine(std::move(r.error())));
  // `Ctx` holds only references, so the session and the registry must both outlive the dispatch.
  Ctx ctx{*session, registry};
  auto result = dispatch(ctx, command, input);
  // Reached whether the command succeeded or failed. The vault is moved into a block of its own so
  // that it is destroyed at the closing brace, before the rest of the session moves to the heap,
  // where it is never freed. If a session is already kept, this one is destroyed normally on
  // return.
  if (!kept_session) {
    { auto released = std::move(session->vault); }
    kept_session = new Session(std::move(*session));
  }
  return result;
}

}  // namespace cli::commands
