// The vellumtide-cli program. Until the command-line front end lands, it
// answers `help` and `--version` and says plainly that every other
// subcommand is not built yet.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace {

constexpr std::string_view kUsage =
    "vellumtide-cli [--vault <path>|VELLUMTIDE_VAULT] [--json] <command>\n"
    "\n"
    "Vault:\n"
    "  info                          notes, files, tags and unresolved links\n"
    "  search <query> [--limit N]    ranked search, the operators of the UI\n"
    "  read <path>                   print the raw markdown of a note\n"
    "  write <path> --yes            replace a note with stdin (<= 64 MiB)\n"
    "  append <path>                 append stdin to a note\n"
    "  links <path>                  outgoing links, resolved and unresolved\n"
    "  backlinks <path> [--unlinked] notes linking to a note, or mentioning it\n"
    "  tags [prefix]                 the tag tree with counts\n"
    "  daily [--date YYYY-MM-DD]     open or create the daily note\n"
    "  template list                 the notes of the templates folder\n"
    "  template new <tpl> <path>     create a note from a template\n"
    "  template insert <path> <tpl>  insert a template into a note\n"
    "  export pdf <path> [options]   PDF export: --out file, --page a4|letter, --margin-mm N, --print\n"
    "  export whiteboard <file> [--out out.svg]\n"
    "                                  export a whiteboard (.draw or .excalidraw) to SVG\n"
    "  commands                      every registered command\n"
    "  run <command-id> [json]       run any command by id\n"
    "  doctor                        duplicate names, broken links, bad frontmatter, orphans\n"
    "  control ping                  talk to the running app's control channel\n"
    "  mcp [--write] [--allow-delete] [--via-control]\n"
    "                                  start the MCP server on stdio; --via-control forwards\n"
    "                                  every tool call to the running app\n"
    "  help                          this text\n"
    "\n"
    "Exit codes: 0 ok, 1 command error, 2 usage error, 3 vault locked or outside.\n";

void print_envelope(const json::Value& result) {
  json::Value env = json::Value::object();
  env["error"] = nullptr;
  env["ok"] = true;
  env["result"] = result;
  auto text = json::write_pretty(env);
  std::string out = text ? *text : std::string(R"({"ok":false,"error":{"code":"not_serialisable"}})");
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
}

int fail(bool as_json, std::string_view code, std::string_view message, int exit_code) {
  if (as_json) {
    json::Value err = json::Value::object();
    err["code"] = std::string(code);
    err["message"] = std::string(message);
    json::Value env = json::Value::object();
    env["error"] = err;
    env["ok"] = false;
    env["result"] = nullptr;
    auto text = json::write_pretty(env);
    if (text) std::printf("%s\n", text->c_str());
  }
  std::fprintf(stderr, "vellumtide-cli: %.*s\n", int(message.size()), message.data());
  if (code == "usage") std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  bool as_json = false;
  for (auto a : args) as_json = as_json || a == "--json";

  std::size_t pos = 0;
  while (pos < args.size()) {
    auto a = args[pos];
    if (a == "--json") { ++pos; continue; }
    if (a == "--vault") { pos += 2; continue; }
    if (a.starts_with("--vault=")) { ++pos; continue; }
    if (a == "-h" || a == "--help") { args = {"help"}; pos = 0; break; }
    if (a == "-V" || a == "--version") { args = {"--version"}; pos = 0; break; }
    if (a == "--") { ++pos; break; }
    if (a.starts_with("-") && a != "-") {
      return fail(as_json, "usage", "unknown option `" + std::string(a) + "`; try `vellumtide-cli help`", 2);
    }
    break;
  }
  if (pos >= args.size()) return fail(as_json, "usage", "no command given; try `vellumtide-cli help`", 2);

  auto word = args[pos];
  if (word == "help") {
    if (as_json) {
      json::Value r = json::Value::object();
      r["usage"] = std::string(kUsage);
      print_envelope(r);
    } else {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    }
    return 0;
  }
  if (word == "--version") {
    if (as_json) {
      json::Value r = json::Value::object();
      r["commit"] = "";
      r["date"] = "";
      r["version"] = "0.1.0";
      print_envelope(r);
    } else {
      std::printf("vellumtide-cli 0.1.0\n");
    }
    return 0;
  }
  return fail(as_json, "command_failed", "`" + std::string(word) + "` is not built yet in this version", 1);
}
