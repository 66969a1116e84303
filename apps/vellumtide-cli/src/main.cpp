// The vellumtide-cli program: parse, run, print, exit.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/text.hpp"
#include "json/prewritten.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const bool json_mark = cli::args::json_anywhere(args);
  auto parsed = cli::args::Cli::parse(args);
  if (!parsed) {
    cli::output::fail(parsed.error(), json_mark);
    return parsed.error().exit_code();
  }
  std::optional<std::string> vault = parsed->vault;
  if (!vault) {
    const char* env = std::getenv("VELLUMTIDE_VAULT");
    if (env && *env) vault = std::string(env);
  }
  const bool is_mcp = std::holds_alternative<cli::args::Mcp>(parsed->command);
  auto result = cli::commands::run(*parsed, vault);
  if (!result) {
    cli::output::fail(result.error(), parsed->json && !is_mcp);
    return result.error().exit_code();
  }
  if (is_mcp) return 0;
  // A large result (a year's agenda) is a tree of many small pieces: freeing
  // them one by one only delays the exit, so the process keeps it to the end.
  const bool prewritten = json::is_prewritten(*result);
  static json::Value* kept = nullptr;
  kept = new json::Value(parsed->json ? cli::output::envelope(std::move(*result)) : std::move(*result));
  if (prewritten) {
    // A result given as text (a year's agenda, tens of megabytes) is printed
    // piece by piece as it is indented, never held whole a second time.
    auto put = [](std::string_view piece) { cli::output::write_all(STDOUT_FILENO, piece); };
    if (json::write_pretty_to(*kept, put)) {
      put("\n");
      return 0;
    }
  }
  std::string out = parsed->json ? cli::output::pretty(*kept) + '\n' : cli::text::render(parsed->command, *kept);
  cli::output::write_all(STDOUT_FILENO, out);
  return 0;
}
