// The parsed command line: the vault named by `--vault`, the JSON flag and
// exactly one subcommand with its arguments. Parsing does no file or engine
// work and never fails other than with a usage error; at most 256 arguments.
//
// Each subcommand has one home: its struct here holds its word, its lines of
// the usage text, whether it is offered to the running application first
// (`forwarded`), and declares its parser, runner and renderer, which are
// defined together in `cli/subcommands/`. The usage text, the parser of the
// subcommand word, the run and the printing are all built from these homes;
// an alternative of `Command` without one of them does not compile.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/error.hpp"
#include "json/json.hpp"

namespace cli::args::cursor {
class Cursor;
}

namespace cli::runner {
class Runner;
}

namespace cli::args {

using cursor::Cursor;
using Outcome = std::expected<json::Value, error::Error>;

// A visitor made of one handler per alternative, with no catch-all.
template <class... Handlers>
struct overloaded : Handlers... {
  using Handlers::operator()...;
};

// The functions every home declares besides its `word`, its `usage` (its
// lines of the help text, each ending in "\n"; empty for a subcommand the
// help does not list) and `forwarded()`.
#define VT_SUBCOMMAND(Type)                                             \
  static std::expected<Type, error::Error> parse(Cursor& cursor);      \
  Outcome run(runner::Runner& r) const;                                   \
  void render(const json::Value& result, std::string& out) const

struct Info {
  static constexpr std::string_view word = "info";
  static constexpr std::string_view usage = "  info                          notes, files, tags and unresolved links\n";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(Info);
};

struct Search {
  static constexpr std::string_view word = "search";
  static constexpr std::string_view usage = "  search <query> [--limit N]    ranked search, the operators of the UI\n";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(Search);
  std::string query;
  std::optional<std::uint64_t> limit;
};

struct Read {
  static constexpr std::string_view word = "read";
  static constexpr std::string_view usage = "  read <path>                   print the raw markdown of a note\n";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(Read);
  std::string path;
};

struct Write {
  static constexpr std::string_view word = "write";
  static constexpr std::string_view usage = "  write <path> --yes            replace a note with stdin (<= 64 MiB)\n";
  bool forwarded() const { return true; }
  VT_SUBCOMMAND(Write);
  std::string path;
};

struct Append {
  static constexpr std::string_view word = "append";
  static constexpr std::string_view usage = "  append <path>                 append stdin to a note\n";
  bool forwarded() const { return true; }
  VT_SUBCOMMAND(Append);
  std::string path;
};

struct Links {
  static constexpr std::string_view word = "links";
  static constexpr std::string_view usage = "  links <path>                  outgoing links, resolved and unresolved\n";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(Links);
  std::string path;
};

struct Backlinks {
  static constexpr std::string_view word = "backlinks";
  static constexpr std::string_view usage = "  backlinks <path> [--unlinked] notes linking to a note, or mentioning it\n";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(Backlinks);
  std::string path;
  bool unlinked = false;
};

struct Tags {
  static constexpr std::string_view word = "tags";
  static constexpr std::string_view usage = "  tags [prefix]                 the tag tree with counts\n";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(Tags);
  std::optional<std::string> prefix;
};

struct Daily {
  static constexpr std::string_view word = "daily";
  static constexpr std::string_view usage = "  daily [--date YYYY-MM-DD]     open or create the daily note\n";
  bool forwarded() const { return true; }
  VT_SUBCOMMAND(Daily);
  std::optional<std::string> date;
};

struct TemplateList {};
struct TemplateNew {
  std::string template_name;
  std::string path;
};
struct TemplateInsert {
  std::string path;
  std::string template_name;
};
using TemplateAction = std::variant<TemplateList, TemplateNew, TemplateInsert>;
struct Template {
  static constexpr std::string_view word = "template";
  static constexpr std::string_view usage =
      "  template list                 the notes of the templates folder\n"
      "  template new <tpl> <path>     create a note from a template\n"
      "  template insert <path> <tpl>  insert a template into a note\n";
  // `template list` only reads.
  bool forwarded() const { return !std::holds_alternative<TemplateList>(action); }
  VT_SUBCOMMAND(Template);
  TemplateAction action;
};

struct Pdf {
  std::string path;
  std::optional<std::string> out;
  std::optional<std::string> page;
  std::optional<float> margin_mm;
  bool print = false;
};
struct Whiteboard {
  std::string path;
  std::optional<std::string> out;
};
using ExportFormat = std::variant<Pdf, Whiteboard>;
struct Export {
  static constexpr std::string_view word = "export";
  static constexpr std::string_view usage =
      "  export pdf <path> [options]   PDF export: --out file, --page a4|letter, --margin-mm N, --print\n"
      "  export whiteboard <file> [--out out.svg]\n"
      "                                  export a whiteboard (.draw or .excalidraw) to SVG\n";
  // Writes, so it opens the vault for writing; the running application is
  // never asked.
  bool forwarded() const { return true; }
  VT_SUBCOMMAND(Export);
  ExportFormat format;
};

struct Commands {
  static constexpr std::string_view word = "commands";
  static constexpr std::string_view usage = "  commands                      every registered command\n";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(Commands);
};

struct Run {
  static constexpr std::string_view word = "run";
  static constexpr std::string_view usage = "  run <command-id> [json]       run any command by id\n";
  bool forwarded() const { return true; }
  VT_SUBCOMMAND(Run);
  std::string id;
  std::optional<json::Value> params;  // an object or null
};

struct Doctor {
  static constexpr std::string_view word = "doctor";
  static constexpr std::string_view usage =
      "  doctor                        duplicate names, broken links, bad frontmatter, orphans\n";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(Doctor);
};

struct ControlPing {
  static constexpr std::string_view word = "control";
  static constexpr std::string_view usage = "  control ping                  talk to the running app's control channel\n";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(ControlPing);
};

struct Mcp {
  static constexpr std::string_view word = "mcp";
  static constexpr std::string_view usage =
      "  mcp [--write] [--allow-delete] [--via-control]\n"
      "                                  start the MCP server on stdio; --via-control forwards\n"
      "                                  every tool call to the running app\n";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(Mcp);
  bool write = false;
  bool allow_delete = false;
  bool via_control = false;
};

struct Help {
  static constexpr std::string_view word = "help";
  static constexpr std::string_view usage = "  help                          this text\n";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(Help);
};

// Only `-V` and `--version`: no word of its own.
struct Version {
  static constexpr std::string_view word = "";
  static constexpr std::string_view usage = "";
  bool forwarded() const { return false; }
  VT_SUBCOMMAND(Version);
};

#undef VT_SUBCOMMAND

// In the order of the help text.
using Command = std::variant<Info, Search, Read, Write, Append, Links, Backlinks, Tags, Daily, Template, Export,
                             Commands, Run, Doctor, ControlPing, Mcp, Help, Version>;

inline constexpr std::size_t kMaxArgs = 256;

struct Cli {
  std::optional<std::string> vault;  // raw bytes of the last `--vault`
  bool json = false;
  Command command;

  // `args` excludes the program name.
  static std::expected<Cli, error::Error> parse(const std::vector<std::string>& args);
};

// True when any argument is exactly `--json`: even a parse error is then
// reported as JSON.
bool json_anywhere(const std::vector<std::string>& args);

// Subcommands that try the running application before running locally, and
// open the vault for writing when they run locally.
bool is_forwarded(const Command& command);

// The help text: the synopsis, every home's lines in `Command` order, the
// exit codes.
const std::string& help_text();

}  // namespace cli::args
