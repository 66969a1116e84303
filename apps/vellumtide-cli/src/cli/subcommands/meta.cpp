// The homes of the subcommands about the program and its commands:
// `commands`, `run`, `doctor`, `help` and the version.
#include <fmt/format.h>

#include "cli/args.hpp"
#include "cli/args/cursor.hpp"
#include "cli/args/words.hpp"
#include "cli/commands/doctor.hpp"
#include "cli/commands/meta_list.hpp"
#include "cli/runner.hpp"
#include "cli/text.hpp"
#include "engine/prewritten.hpp"
#include "text/utf8.hpp"

namespace cli::args {

namespace {

using error::Error;
using runner::engine_result;
using namespace text;

// Turns the raw JSON argument of `run` into a value, allowing only an object or null at the top
// level. The UTF-8 check runs first, so bad bytes get their own message rather than a parse error.
std::expected<json::Value, Error> parse_params(const std::string& raw) {
  if (!::text::is_utf8(raw)) return std::unexpected(Error::usage("the JSON params are not valid UTF-8"));
  auto v = json::parse(raw, 127);
  if (!v) return std::unexpected(Error::usage(fmt::format("the JSON params do not parse: {}", v.error().message)));
  // `found` stays null for an object or null, and that lets the value through. For `[1]` it
  // becomes "an array" and the usage error names it.
  const char* found = nullptr;
  if (v->is_boolean()) found = "a boolean";
  else if (v->is_number()) found = "a number";
  else if (v->is_string()) found = "a string";
  else if (v->is_array()) found = "an array";
  if (found) return std::unexpected(Error::usage(fmt::format("the JSON params must be an object or null, found {}", found)));
  return std::move(*v);
}

}  // namespace

// commands

std::expected<Commands, Error> Commands::parse(Cursor&) { return Commands{}; }

// The first `*` on `ctx` opens the expected, the second follows the pointer inside it, so the
// listing works on the runner's own context. If there is no context, its error is the outcome.
Outcome Commands::run(runner::Runner& r) const {
  auto ctx = r.local();
  if (!ctx) return std::unexpected(ctx.error());
  return commands::meta::list_commands(**ctx);
}

// The heading prints the result's `count` as given; it is not worked out from the length of
// `commands`.
void Commands::render(const json::Value& r, std::string& out) const {
  line(out, fmt::format("{} commands", count_field(r, "count")));
  for (const auto& c : list(r, "commands")) {
    std::string params;
    for (const auto& p : list(c, "params")) {
      if (!params.empty()) params += ", ";
      // A parameter without `required: true` gets a question mark: name `path` and kind `string`
      // print as `path?: string`, or as `path: string` when required.
      params += fmt::format("{}{}: {}", text_field(p, "name"), flag(p, "required") ? "" : "?", text_field(p, "kind"));
    }
    // Padding counts characters, not display columns.
    std::string_view id = text_field(c, "id");
    std::string padded(id);
    std::size_t chars = 0;
    // Steps by the byte length of each character, so a multi-byte character counts once. An id of
    // 10 characters gets 18 spaces; one of 28 or more gets none and is kept apart from the label
    // only by the space in the format.
    for (std::size_t i = 0; i < id.size(); i += ::text::decode_at(id, i).len) ++chars;
    if (chars < 28) padded.append(28 - chars, ' ');
    line(out, fmt::format("    {} {}{} {}", padded, text_field(c, "label"), flag(c, "enabled") ? "" : "  (disabled)",
                          params));
  }
}

// run

std::expected<Run, Error> Run::parse(Cursor& c) {
  Run r;
  auto id = c.next_value("command id");
  if (!id) return std::unexpected(id.error());
  r.id = std::move(*id);
  // Tested before `next` takes the argument, so that a mistyped option is reported as an unknown
  // option and not as broken JSON.
  if (auto t = c.peek_text()) return std::unexpected(unknown_option(*t, "run"));
  if (auto raw = c.next()) {
    auto p = parse_params(*raw);
    if (!p) return std::unexpected(p.error());
    // `params` stays unset when no argument follows the id. `run` then sends null, the same as for
    // an explicit `null`.
    r.params = std::move(*p);
  }
  return r;
}

Outcome Run::run(runner::Runner& r) const {
  auto call = r.call();
  if (!call) return std::unexpected(call.error());
  // The result is only printed, so a large one may come pre-written.
  const engine::registry::PrewrittenResults printed;
  // The returned value is built before `printed` is destroyed, so the whole call runs while that
  // object is alive.
  return engine_result((*call)(id, params.value_or(json::Value())));
}

// The shape of the result depends on the command id, so no fixed fields can be picked out and the
// whole value is printed.
void Run::render(const json::Value& r, std::string& out) const { json_text(r, out); }

// doctor

std::expected<Doctor, Error> Doctor::parse(Cursor&) { return Doctor{}; }

Outcome Doctor::run(runner::Runner& r) const {
  auto ctx = r.local();
  if (!ctx) return std::unexpected(ctx.error());
  return engine_result(commands::doctor::doctor(**ctx));
}

// The numbers come from the `counts` object and the entries from lists at the top level of the
// result. Without `counts`, each heading shows 0 while the lists are still printed.
void Doctor::render(const json::Value& r, std::string& out) const {
  const auto& counts = member(r, "counts");
  line(out, fmt::format("unresolved links: {}", count_field(counts, "unresolved")));
  for (const auto& u : list(r, "unresolved")) {
    line(out, fmt::format("    {} -> {} ({})", text_field(u, "source"), text_field(u, "target"), text_field(u, "context")));
  }
  line(out, fmt::format("duplicate names: {}", count_field(counts, "duplicates")));
  for (const auto& d : list(r, "duplicate_names")) {
    std::string paths;
    for (const auto& p : list(d, "paths")) {
      // Skipped before the separator is added, so `["a", 1, "b"]` prints as `a, b` with no stray
      // comma.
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
  // Prints one section whose entries are plain strings. `count` is a key inside `counts` and `key`
  // one at the top level; the two may differ, as `orphans` and `orphan_attachments` do.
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

// help

std::expected<Help, Error> Help::parse(Cursor&) { return Help{}; }

// Asks nothing of the runner, so the help needs neither a context nor a call to succeed.
Outcome Help::run(runner::Runner&) const {
  json::Value v = json::Value::object();
  v["usage"] = help_text();
  return v;
}

void Help::render(const json::Value& r, std::string& out) const {
  out += text_field(r, "usage");
  // Adds a line feed only where the text lacks one. The `empty` test must come first, because
  // `back` on an empty string is undefined.
  if (out.empty() || out.back() != '\n') out += '\n';
}

// version

std::expected<Version, Error> Version::parse(Cursor&) { return Version{}; }

Outcome Version::run(runner::Runner&) const {
  json::Value v = json::Value::object();
  v["commit"] = "";
  v["date"] = "";
  v["version"] = "0.1.0";
  return v;
}

void Version::render(const json::Value& r, std::string& out) const {
  std::string_view commit = text_field(r, "commit");
  std::string suffix;
  if (!commit.empty()) {
    // Cuts to 9 bytes only if a character ends there: 12 ASCII characters show their first 9. A
    // commit of 9 bytes or fewer, or one the cut would split inside a character, is shown whole.
    std::string_view shown = commit.size() > 9 && ::text::is_char_boundary(commit, 9) ? commit.substr(0, 9) : commit;
    suffix = fmt::format(" ({})", shown);
  }
  line(out, fmt::format("vellumtide-cli {}{}", text_field(r, "version"), suffix));
}

}  // namespace cli::args
