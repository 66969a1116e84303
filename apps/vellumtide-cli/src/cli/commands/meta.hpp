// The usage text, the help hint, and the listing of every registered command.
#pragma once

#include <string_view>

namespace cli::commands::meta {

inline constexpr std::string_view HINT = "try `vellumtide-cli help`";

inline constexpr std::string_view USAGE =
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

}  // namespace cli::commands::meta
