#include "builtin/export_commands.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "convert.hpp"
#include "text/ascii.hpp"

namespace engine::builtin::export_commands {

namespace {

using error::CommandError;
using error::Error;
using params::ParamKind;

Result failed(const Error& e) { return std::unexpected(commands::command_error(e)); }

Result invalid(std::string message) { return std::unexpected(CommandError::make("invalid_params", message)); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/'; }

bool is_name_char(char c) {
  c = text::ascii_lower(c);
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
}

}  // namespace

bool holds_active_content(std::string_view svg) {
  std::string low(svg.size(), '\0');
  for (std::size_t i = 0; i < svg.size(); ++i) low[i] = text::ascii_lower(svg[i]);
  for (std::string_view needle : {"<script", "<foreignobject", "javascript:"}) {
    if (low.find(needle) != std::string::npos) return true;
  }
  // Attribute names inside tags: a name that follows white space within
  // `<...>` and is followed by `=`.
  bool in_tag = false;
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
      std::size_t j = i + 1;
      while (j < low.size() && is_name_char(low[j])) ++j;
      while (j < low.size() && (low[j] == ' ' || low[j] == '\t' || low[j] == '\n' || low[j] == '\r')) ++j;
      if (j < low.size() && low[j] == '=') return true;
    }
  }
  return false;
}

namespace {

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

std::vector<Spec> specs() {
  auto svg = Spec::make("file.export_whiteboard_svg", "Export whiteboard SVG",
                        "Writes a pure SVG of a whiteboard; refuses to overwrite an existing target",
                        commands::writable<Session>, export_whiteboard_svg);
  svg.menu_path = {"File", "Export", "Whiteboard SVG"};
  svg.params = {params::param("out", ParamKind::String, true, "vault-relative output path"),
                params::param("svg", ParamKind::String, true, "pre-rendered SVG document body")};
  std::vector<Spec> out;
  out.push_back(std::move(svg));
  return out;
}

}  // namespace engine::builtin::export_commands
