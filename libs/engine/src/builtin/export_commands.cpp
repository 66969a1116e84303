/*
 * Writes two kinds of output into the vault: SVG text handed in by the caller, and a PDF rendered
 * from a note. Both handlers check the output path before they write, but treat an existing file
 * differently: the SVG save doesn't replace one, the PDF save may replace a file that starts like
 * a PDF. `render_pdf` reads the note and its options and builds the bytes without writing; during
 * the export, images and embedded notes come through `VaultAssets`, which borrows the session.
 * `specs` declares both commands.
 */
#include "builtin/export_commands.hpp"

#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include <fmt/format.h>

#include "convert.hpp"
#include "pdf/export.hpp"
#include "pdf/fonts/builtin.hpp"
#include "text/ascii.hpp"

namespace engine::builtin::export_commands {

namespace {

using error::CommandError;
using error::Error;
using params::ParamKind;

Result failed(const Error& e) { return std::unexpected(commands::command_error(e)); }

Result invalid(std::string message) { return std::unexpected(CommandError::make("invalid_params", message)); }

// `/` counts as a separator because HTML parsers accept `<svg/onload=...>`, where no white space
// stands before the attribute.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/'; }

bool is_name_char(char c) {
  c = text::ascii_lower(c);
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}

}  // namespace

bool holds_active_content(std::string_view svg) {
  std::string low(svg.size(), '\0');
  for (std::size_t i = 0; i < svg.size(); ++i) low[i] = text::ascii_lower(svg[i]);
  // These are looked for in the whole text, so a plain text node that mentions `javascript:` is
  // refused too.
  for (std::string_view needle : {"<script", "<foreignobject", "javascript:"}) {
    if (low.find(needle) != std::string::npos) return true;
  }
  // Attribute names inside tags: a name that follows white space within
  // `<...>` and is followed by `=`.
  bool in_tag = false;
  // The quote character that opened the current attribute value, 0 outside one. Inside a value,
  // `>` doesn't end the tag and ` onload=` isn't read as an attribute. Only the same character
  // closes it, so `'` within a double-quoted value is skipped.
  char quote = 0;
  for (std::size_t i = 0; i < low.size(); ++i) {
    char c = low[i];
    if (!in_tag) {
      in_tag = c == '<';
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      in_tag = false;
    } else if (is_space(c) && i + 2 < low.size() && low[i + 1] == 'o' && low[i + 2] == 'n') {
      // In `<rect onclick = "f()">` the space after `rect` leads here; `j` runs over `onclick`,
      // then over white space, and stops at `=`, so the text is refused. `<g only>` stops at `>`
      // and the scan goes on.
      std::size_t j = i + 1;
      while (j < low.size() && is_name_char(low[j])) ++j;
      while (j < low.size() && (low[j] == ' ' || low[j] == '\t' || low[j] == '\n' || low[j] == '\r')) ++j;
      if (j < low.size() && low[j] == '=') return true;
    }
  }
  return false;
}

namespace {

// Looks at the first two bytes alone: `/tmp/x`, `\x` and `C:x` count as outside, `a/b.pdf` does
// not. The vault still resolves the path afterwards.
bool names_outside(std::string_view out) {
  if (!out.empty() && (out[0] == '/' || out[0] == '\\')) return true;
  return out.size() >= 2 && ((out[0] >= 'a' && out[0] <= 'z') || (out[0] >= 'A' && out[0] <= 'Z')) && out[1] == ':';
}

Error vault_failure(const ::vault::Error& e) { return Error::vault(e.message()); }

}  // namespace

Result export_whiteboard_svg(Session& s, const json::Value& p) {
  auto out = commands::text_param(p, "out");
  if (!out) return std::unexpected(out.error());
  auto svg = commands::text_param(p, "svg");
  if (!svg) return std::unexpected(svg.error());
  if (out->empty()) return invalid("`out` is empty");
  if (names_outside(*out)) return invalid(fmt::format("`out` must be a vault-relative path, got `{}`", *out));
  if (holds_active_content(*svg)) {
    return invalid("`svg` holds script-capable content (a script, a foreign object, an event attribute or a "
                   "javascript: link)");
  }
  const auto refusal = Error::vault(fmt::format("`{}` already exists; refusing to overwrite", *out));
  // Anything at the target counts as existing, a directory included. A path that fails to resolve
  // isn't reported here but by `resolve_mutating` below. This check precedes the read-only one, so
  // an occupied name gets the same refusal in a read-only vault.
  if (auto resolved = s.vault.resolve(*out)) {
    struct stat st;
    if (::stat(resolved->c_str(), &st) == 0) return failed(refusal);
  }
  if (s.vault.read_only()) return failed(vault_failure(::vault::Error::read_only()));
  auto target = s.vault.resolve_mutating(*out);
  if (!target) return failed(vault_failure(target.error()));
  // Published without replacing: if anything appeared there since the check
  // above, the save itself refuses.
  if (auto saved = s.vault.save_new(*target, *svg); !saved) {
    if (saved.error().kind == ::vault::ErrorKind::Exists) return failed(refusal);
    return failed(vault_failure(saved.error()));
  }
  json::Value result = json::Value::object();
  result["bytes"] = svg->size();
  result["path"] = *out;
  return result;
}

std::optional<std::string> VaultAssets::resolve(std::string_view target) const {
  return session_.index.resolve(note_, target).path;
}

namespace {
bool ends_with_md_any_case(std::string_view s) {
  return s.size() >= 3 && text::ascii_iequals(s.substr(s.size() - 3), ".md");
}
}  // namespace

std::optional<std::string> VaultAssets::image(std::string_view target) {
  // The layout asks for an image first: a note is never offered as one, or
  // every embedded note would turn into a placeholder.
  auto path = resolve(target);
  // Together with `embedded_note` this splits resolved targets by extension: `.md` in any case
  // goes there, everything else here. A target that can't be resolved or read gives no image
  // rather than an error.
  if (!path || ends_with_md_any_case(*path)) return std::nullopt;
  auto bytes = session_.vault.read(*path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> VaultAssets::embedded_note(std::string_view target) {
  auto path = resolve(target);
  if (!path || !ends_with_md_any_case(*path)) return std::nullopt;
  // An embedded note is read with the same two calls as the exported note in `render_pdf`, not as
  // raw vault bytes like an image.
  auto note = session_.note_path(*path);
  if (!note) return std::nullopt;
  auto text = session_.read_text(*note);
  if (!text) return std::nullopt;
  return std::move(*text);
}

namespace {

// The same error as `invalid`, but as `std::unexpected`, so helpers that return a page size, a
// float or nothing can use it.
std::unexpected<CommandError> bad(std::string message) {
  return std::unexpected(CommandError::make("invalid_params", message));
}

std::expected<pdf::opts::PageSize, CommandError> page_param(const json::Value& p) {
  auto it = p.find("page");
  // Missing and null both mean A4. Just the four spellings below are taken, so `LETTER` is refused
  // rather than replaced by the default.
  if (it == p.end() || it->is_null()) return pdf::opts::PageSize::A4;
  if (!it->is_string()) return bad("`page` must be a string");
  const auto& page = it->get_ref<const std::string&>();
  if (page == "a4" || page == "A4") return pdf::opts::PageSize::A4;
  if (page == "letter" || page == "Letter") return pdf::opts::PageSize::Letter;
  return bad(fmt::format("`page` is `{}`, expected `a4` or `letter`", page));
}

std::expected<float, CommandError> margins_param(const json::Value& p) {
  constexpr float kDefault = 20, kMin = 10, kMax = 40;
  auto it = p.find("margins_mm");
  if (it == p.end() || it->is_null()) return kDefault;
  if (!it->is_number()) return bad("`margins_mm` must be a number");
  double v = it->get<double>();
  if (!std::isfinite(v)) return bad("`margins_mm` must be finite");
  float f = float(v);
  // Both ends are allowed. The test runs on the narrowed float, so 40.0000001 becomes 40 and
  // passes, while 40.1 is refused.
  if (f < kMin || f > kMax) return bad(fmt::format("`margins_mm` is {}, expected 10 to 40", f));
  return f;
}

// The last `/` component of the path as passed, without a final ".md".
std::string title_of(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // `trips/Rome.md` gives `Rome`. The match is case-sensitive, so `Rome.MD` keeps its ending in
  // the title.
  if (name.size() >= 3 && name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

}  // namespace

std::expected<RenderedPdf, CommandError> render_pdf(Session& s, const json::Value& p) {
  auto path = commands::text_param(p, "path");
  if (!path) return std::unexpected(path.error());
  auto note = s.note_path(*path);
  if (!note) return std::unexpected(commands::command_error(note.error()));
  // The note is read before the options are checked, so a missing note is reported ahead of a bad
  // page size or margin.
  auto text = s.read_text(*note);
  if (!text) return std::unexpected(commands::command_error(text.error()));

  pdf::opts::ExportOptions o;
  o.fonts = pdf::fonts::builtin::font_set();
  auto page = page_param(p);
  if (!page) return std::unexpected(page.error());
  o.page = *page;
  auto margins = margins_param(p);
  if (!margins) return std::unexpected(margins.error());
  o.margins_mm = *margins;
  o.title = title_of(*path);
  auto props = p.find("include_properties");
  // Unlike page and margins, a value of the wrong type is no error here: anything but `true` means
  // no properties table.
  o.include_properties = props != p.end() && props->is_boolean() && props->get<bool>();

  VaultAssets assets(*path, s);
  auto out = pdf::export_::export_pdf(*text, o, assets);
  if (!out) return std::unexpected(CommandError::make("export_failed", out.error().display()));
  return RenderedPdf{std::move(out->bytes), out->pages};
}

namespace {

std::expected<void, CommandError> reject_outside_vault(std::string_view out) {
  if (names_outside(out)) return bad(fmt::format("`out` must be a vault-relative path, got `{}`", out));
  return {};
}

// An export never replaces a note, nor a file that is not a PDF.
std::expected<void, CommandError> reject_non_pdf_target(Session& s, std::string_view out) {
  if (ends_with_md_any_case(out)) return bad(fmt::format("`out` is `{}`: a PDF is never written over a note", out));
  auto target = s.vault.resolve(out);
  // An unresolvable path passes, because `write_out` resolves it again and reports the error.
  if (!target) return {};
  std::error_code ec;
  if (!std::filesystem::exists(*target, ec)) return {};
  std::ifstream in(*target, std::ios::binary);
  char head[5] = {};
  // `head` has no terminating zero, hence the explicit length. A file shorter than five bytes, an
  // empty one included, fails the read and is refused.
  if (in && in.read(head, 5) && std::string_view(head, 5) == "%PDF-") return {};
  return bad(fmt::format("`out` names `{}`, which is not a PDF; refusing to replace it", out));
}

std::expected<std::string, Error> write_out(Session& s, const std::string& out, std::string_view bytes) {
  if (s.vault.read_only()) return std::unexpected(vault_failure(::vault::Error::read_only()));
  auto target = s.vault.resolve_mutating(out);
  if (!target) return std::unexpected(vault_failure(target.error()));
  // `save` stands here where the SVG export uses `save_new`, since an earlier PDF may be replaced;
  // `export_pdf` must therefore run `reject_non_pdf_target` first.
  if (auto saved = s.vault.save(*target, bytes); !saved) return std::unexpected(vault_failure(saved.error()));
  return out;
}

}  // namespace

Result export_pdf(Session& s, const json::Value& p) {
  auto path = commands::text_param(p, "path");
  if (!path) return std::unexpected(path.error());
  std::string out;
  auto it = p.find("out");
  if (it == p.end() || it->is_null()) {
    // `a/Plan.md` becomes `a/Plan.pdf`, next to the note; a path without a lower-case `.md` just
    // gets `.pdf` added.
    std::string_view base = *path;
    if (base.ends_with(".md")) base.remove_suffix(3);
    out = std::string(base) + ".pdf";
  } else if (it->is_string()) {
    const auto& given = it->get_ref<const std::string&>();
    auto b = given.find_first_not_of(" \t\n\r\f\v");
    if (b == std::string::npos) return invalid("`out` is empty");
    // With two spaces before `x.pdf` and one after, the first kept byte is 2 and the last is 6, so
    // 6 - 2 + 1 = 5 bytes are copied.
    out = given.substr(b, given.find_last_not_of(" \t\n\r\f\v") - b + 1);
  } else {
    return invalid("`out` must be a string");
  }
  // The default name goes through the same checks as a given one. They come before rendering, so a
  // refused target costs no layout, and the write comes last, so a failed render leaves an
  // existing PDF untouched.
  if (auto ok = reject_outside_vault(out); !ok) return std::unexpected(ok.error());
  if (auto ok = reject_non_pdf_target(s, out); !ok) return std::unexpected(ok.error());
  auto rendered = render_pdf(s, p);
  if (!rendered) return std::unexpected(rendered.error());
  auto written = write_out(s, out, rendered->bytes);
  if (!written) return failed(written.error());
  json::Value result = json::Value::object();
  result["bytes"] = rendered->bytes.size();
  result["pages"] = rendered->pages;
  result["path"] = *written;
  // `print` appears in the answer just when it was asked for with `true`, and its value is fixed:
  // the PDF is saved and nothing is sent to a printer.
  if (auto pr = p.find("print"); pr != p.end() && pr->is_boolean() && pr->get<bool>()) result["print"] = "print_unavailable";
  return result;
}

std::vector<Spec> specs() {
  auto svg = Spec::make("file.export_whiteboard_svg", "Export whiteboard SVG",
                        "Writes a pure SVG of a whiteboard; refuses to overwrite an existing target",
                        commands::writable<Session>, export_whiteboard_svg);
  svg.menu_path = {"File", "Export", "Whiteboard SVG"};
  svg.params = {params::param("out", ParamKind::String, true, "vault-relative output path"),
                params::param("svg", ParamKind::String, true, "pre-rendered SVG document body")};
  auto pdf = Spec::make("export.pdf", "Export PDF",
                        "Renders the note to a theme-independent PDF and writes it next to the note",
                        commands::writable<Session>, export_pdf);
  pdf.menu_path = {"File", "Export", "PDF"};
  pdf.params = {params::param("path", ParamKind::String, true, "note path"),
                params::param("out", ParamKind::String, false, "vault-relative output path"),
                params::param("page", ParamKind::String, false, "page size: a4 (default) or letter"),
                params::param("margins_mm", ParamKind::Number, false, "margins in millimetres, 10 to 40, 20 by default"),
                params::param("include_properties", ParamKind::Bool, false, "render the frontmatter as a properties table"),
                params::param("print", ParamKind::Bool, false,
                              "submit the PDF to the printer; reports print_unavailable until the app wires quarn-print")};
  std::vector<Spec> out;
  // The order of these pushes, not of the construction above, sets the order of the declarations.
  out.push_back(std::move(pdf));
  out.push_back(std::move(svg));
  return out;
}

}  // namespace engine::builtin::export_commands
