// The parsed command line: the vault named by `--vault`, the JSON flag and
// exactly one subcommand with its arguments. Parsing does no file or engine
// work and never fails other than with a usage error; at most 256 arguments.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/error.hpp"
#include "json/json.hpp"

namespace cli::args {

struct Info {};
struct Search {
  std::string query;
  std::optional<std::uint64_t> limit;
};
struct Read {
  std::string path;
};
struct Write {
  std::string path;
};
struct Append {
  std::string path;
};
struct Links {
  std::string path;
};
struct Backlinks {
  std::string path;
  bool unlinked = false;
};
struct Tags {
  std::optional<std::string> prefix;
};
struct Daily {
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
  TemplateAction action;
};

struct Commands {};
struct Run {
  std::string id;
  std::optional<json::Value> params;  // an object or null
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
  ExportFormat format;
};

struct Doctor {};
struct ControlPing {};
struct Mcp {
  bool write = false;
  bool allow_delete = false;
  bool via_control = false;
};
struct Help {};
struct Version {};

// The 18 kinds, in their declared order.
using Command = std::variant<Info, Search, Read, Write, Append, Links, Backlinks, Tags, Daily, Template, Commands, Run,
                             Export, Doctor, ControlPing, Mcp, Help, Version>;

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

// Subcommands that try the running application before running locally.
bool is_forwarded(const Command& command);

}  // namespace cli::args
