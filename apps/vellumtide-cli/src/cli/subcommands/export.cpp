// The home of `export`: a note to PDF (the `export.pdf` command, or its
// rendering written to a host path) and a whiteboard to SVG, into the vault
// or to a host path.
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "cli/args.hpp"
#include "cli/args/cursor.hpp"
#include "cli/args/words.hpp"
#include "cli/commands/notes.hpp"
#include "cli/runner.hpp"
#include "cli/text.hpp"
#include "engine/builtin/export_commands.hpp"
#include "text/ascii.hpp"
#include "whiteboard/doc/board.hpp"
#include "whiteboard/render/export.hpp"

namespace cli::args {

namespace {

using error::Error;
using runner::engine_result;
namespace notes = commands::notes;

// Decimal notation with an optional exponent, or inf/infinity/nan in any
// case; nothing else (no hex, no leading or trailing space).
bool float_syntax(std::string_view s) {
  // The sign is dropped first, so `+inf` and `-.5` both have valid syntax; whether the value is
  // acceptable is decided by the caller.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  const std::string lower = ::text::ascii_lower(s);
  if (lower == "inf" || lower == "infinity" || lower == "nan") return true;
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  // Digits on one side of the point are enough: `5.` and `.5` pass, a lone point or an empty text
  // does not.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    // An exponent mark must be followed by a digit, so `1e` and `1e+` are refused while `1e+2`
    // passes.
    if (exp_digits == 0) return false;
  }
  // Whatever is left over makes the text invalid. `0x10` stops at index 1 of 4, and `12mm` at
  // index 2 of 4.
  return i == s.size();
}

std::expected<float, Error> parse_margin(const std::string& text) {
  // The syntax must be checked first, because `strtof` skips leading blanks, reads hexadecimal and
  // stops quietly at the first character it cannot use: `12mm` would pass as 12.
  if (!float_syntax(text)) return std::unexpected(Error::usage(fmt::format("`--margin-mm {}` is not a number", text)));
  // strtof rounds correctly to the nearest float and gives 0 or inf when
  // out of range, which the positivity check then refuses.
  float v = std::strtof(text.c_str(), nullptr);
  // The comparison is negated so that nan, for which every ordering test is false, is refused
  // along with zero and negative numbers. Infinity is greater than zero and needs its own test.
  if (!(v > 0.0f) || std::isinf(v)) {
    return std::unexpected(Error::usage(fmt::format("`--margin-mm {}` must be a positive number of millimetres", text)));
  }
  return v;
}

// The path must come first; the options follow in any order, and a repeated one keeps its last
// value. Each value is checked as it is read, so the first bad word decides the error.
std::expected<Pdf, Error> parse_pdf(Cursor& c) {
  Pdf p;
  auto path = c.next_value("path");
  if (!path) return std::unexpected(path.error());
  p.path = std::move(*path);
  while (auto t = c.peek_text()) {
    if (*t == "--out") {
      auto v = c.take_option("out");
      if (!v) return std::unexpected(v.error());
      p.out = std::move(*v);
    } else if (*t == "--page") {
      auto v = c.take_option("page");
      if (!v) return std::unexpected(v.error());
      p.page = std::move(*v);
    } else if (*t == "--margin-mm") {
      auto v = c.take_option("margin-mm");
      if (!v) return std::unexpected(v.error());
      auto m = parse_margin(*v);
      if (!m) return std::unexpected(m.error());
      p.margin_mm = *m;
    } else if (*t == "--print") {
      p.print = true;
      // `--print` has no value, so the cursor is moved here; the branches above leave that to
      // `take_option`.
      c.advance();
    } else {
      return std::unexpected(unknown_option(*t, "export pdf"));
    }
  }
  return p;
}

std::expected<Whiteboard, Error> parse_whiteboard(Cursor& c) {
  Whiteboard w;
  auto path = c.next_value("whiteboard path");
  if (!path) return std::unexpected(path.error());
  w.path = std::move(*path);
  while (auto t = c.peek_text()) {
    // `--out` is the only option here; given twice, the second value replaces the first.
    if (*t != "--out") return std::unexpected(unknown_option(*t, "export whiteboard"));
    auto v = c.take_option("out");
    if (!v) return std::unexpected(v.error());
    w.out = std::move(*v);
  }
  return w;
}

Outcome export_pdf(commands::Ctx& ctx, const Pdf& p) {
  json::Value params = notes::texts({{"path", p.path}});
  // Options that were not given are left out of the parameters instead of being sent with a
  // default made up here.
  if (p.out) params["out"] = *p.out;
  if (p.page) params["page"] = *p.page;
  if (p.margin_mm) params["margins_mm"] = double(*p.margin_mm);
  if (p.print) params["print"] = true;
  // Without `--out`, or with a vault path such as `pdf/a.pdf`, the engine command does the whole
  // job. For a host path such as `/tmp/a.pdf` only the rendering comes from the engine, from the
  // same parameters, and the bytes are written below.
  if (!p.out || !notes::is_host_path(*p.out)) return engine_result(ctx.run("export.pdf", params));
  // A rendering failure for a host path is a command failure of
  // `export.pdf`, with its own code deciding the exit code.
  auto rendered = engine::builtin::export_commands::render_pdf(ctx.session, params);
  if (!rendered) {
    return std::unexpected(Error::from_engine(engine::error::Error::command_failed("export.pdf", rendered.error())));
  }
  // An existing PDF at a host path is replaced, unlike a whiteboard's SVG. The reply holds only
  // the path and the byte count, so the page count and the print answer are added afterwards.
  auto written = notes::write_host_file(*p.out, rendered->bytes, true);
  if (!written) return written;
  (*written)["pages"] = rendered->pages;
  // Nothing is ever printed, whichever way the file goes.
  if (p.print) (*written)["print"] = "print_unavailable";
  return written;
}

Outcome export_whiteboard(commands::Ctx& ctx, const Whiteboard& w) {
  const std::string& path = w.path;
  auto dot = path.rfind('.');
  // The extension is compared in lower case, so `Plan.DRAW` is accepted. The last dot of the whole
  // path is used: `a.b/c` yields `b/c`, which is refused.
  const std::string ext = dot == std::string::npos ? std::string() : ::text::ascii_lower(path.substr(dot + 1));
  if (ext != "draw" && ext != "excalidraw") {
    return std::unexpected(Error::usage(fmt::format("`{}` is not a whiteboard: expected `.draw` or `.excalidraw`", path)));
  }
  auto text = ctx.session.read_text(path);
  if (!text) return std::unexpected(Error::from_engine(std::move(text.error())));
  auto board = whiteboard::doc::board::Whiteboard::from_str(*text);
  if (!board) {
    // Text that does not parse as a whiteboard is a usage error, whereas a failed read above keeps
    // the engine's error, so the two can differ in exit code.
    return std::unexpected(Error::usage(fmt::format("`{}` is not a valid whiteboard: {}", path, board.error().message())));
  }
  std::string svg = whiteboard::render::export_::export_svg(*board);
  std::string out;
  if (w.out) {
    out = *w.out;
  } else {
    // Without `--out` the SVG goes beside the whiteboard: `boards/plan.draw` splits into `boards/`
    // and `plan.draw`, loses its suffix and becomes `boards/plan.svg`. A path without a slash has
    // an empty folder part.
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (std::string_view suffix : {".draw", ".excalidraw"}) {
      if (name.ends_with(suffix)) {
        name.resize(name.size() - suffix.size());
        // Only one suffix may go: without the break, `x.excalidraw.draw` would lose both and
        // become `x`.
        break;
      }
    }
    out = fmt::format("{}{}.svg", folder, name);
  }
  // A host file that exists already is refused, since `replace` is false. Other paths go to the
  // engine as a command.
  if (notes::is_host_path(out)) return notes::write_host_file(out, svg, false);
  json::Value params = notes::texts({{"out", out}});
  params["svg"] = std::move(svg);
  return engine_result(ctx.run("file.export_whiteboard_svg", params));
}

}  // namespace

std::expected<Export, Error> Export::parse(Cursor& c) {
  // The first word selects which alternative `format` holds, and `run` later dispatches on that
  // alternative. The rest of the words belong to the chosen parser.
  auto format = c.next_value("export format");
  if (!format) return std::unexpected(format.error());
  if (*format == "pdf") {
    auto p = parse_pdf(c);
    if (!p) return std::unexpected(p.error());
    return Export{std::move(*p)};
  }
  if (*format == "whiteboard") {
    auto w = parse_whiteboard(c);
    if (!w) return std::unexpected(w.error());
    return Export{std::move(*w)};
  }
  return std::unexpected(
      hinted_usage(fmt::format("unknown `export` format `{}`: only `pdf` and `whiteboard` are implemented", *format)));
}

Outcome Export::run(runner::Runner& r) const {
  // The running application is probed as for every writing subcommand, but
  // an export always runs here.
  (void)r.app();
  auto ctx = r.local();
  if (!ctx) return std::unexpected(ctx.error());
  // The first star unwraps the expected value, the second follows the pointer to the context,
  // which belongs to the runner and lives as long as it does.
  return std::visit(overloaded{[&](const Pdf& p) { return export_pdf(**ctx, p); },
                               [&](const Whiteboard& w) { return export_whiteboard(**ctx, w); }},
                    format);
}

void Export::render(const json::Value& r, std::string& out) const {
  using namespace text;
  line(out, fmt::format("wrote {}", text_field(r, "path")));
  line(out, fmt::format("pages: {}", count_field(r, "pages")));
  line(out, fmt::format("bytes: {}", count_field(r, "bytes")));
  // The line appears only when the result holds text under `print`, as a host-path PDF does after
  // `--print`.
  if (member(r, "print").is_string()) line(out, fmt::format("print: {}", text_field(r, "print")));
}

}  // namespace cli::args
