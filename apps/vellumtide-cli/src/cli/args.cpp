/*
 * Turns the raw arguments into a `Cli` in two stages that share one `Cursor`. `Cli::parse` takes
 * the global options up to the first argument that is not an option, then hands the next word to
 * `parse_subcommand`, which finds the matching alternative of `Command` and lets it read on from
 * the same position. Whatever is still unread after that is refused. The help text is joined from
 * the same list of alternatives.
 */
#include "cli/args.hpp"

#include <fmt/format.h>

#include "cli/args/cursor.hpp"
#include "cli/args/words.hpp"
#include "cli/commands/meta.hpp"
#include "text/utf8.hpp"

namespace cli::args {

using error::Error;

Error hinted_usage(std::string message) {
  message += "; ";
  message += commands::meta::HINT;
  return Error::usage(std::move(message));
}

Error unknown_option(std::string_view text, std::string_view subcommand) {
  return hinted_usage(fmt::format("unknown option `{}` for `{}`", text, subcommand));
}

namespace {

// The home whose word is `word` parses the rest of the line.
template <std::size_t I = 0>
std::expected<Command, Error> parse_subcommand(std::string_view word, Cursor& c) {
  // The index walks the variant at compile time; one past the last alternative ends the recursion,
  // and is reached at run time only when no home had the word.
  if constexpr (I == std::variant_size_v<Command>) {
    return std::unexpected(hinted_usage(fmt::format("unknown command `{}`", word)));
  } else {
    using Home = std::variant_alternative_t<I, Command>;
    // An empty word marks a home that cannot be named. Without this test an empty argument would
    // select `Version` instead of being an unknown command.
    if (!Home::word.empty() && word == Home::word) {
      auto parsed = Home::parse(c);
      if (!parsed) return std::unexpected(parsed.error());
      return Command(std::move(*parsed));
    }
    return parse_subcommand<I + 1>(word, c);
  }
}

template <std::size_t... I>
std::string join_usage(std::index_sequence<I...>) {
  std::string lines;
  (lines.append(std::variant_alternative_t<I, Command>::usage), ...);
  return lines;
}

}  // namespace

const std::string& help_text() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const std::string text = "vellumtide-cli [--vault <path>|VELLUMTIDE_VAULT] [--json] <command>\n"
                                  "\n"
                                  "Vault:\n" +
                                  join_usage(std::make_index_sequence<std::variant_size_v<Command>>()) +
                                  "\n"
                                  "Exit codes: 0 ok, 1 command error, 2 usage error, 3 vault locked or outside.\n";
  return text;
}

bool json_anywhere(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == "--json") return true;
  }
  return false;
}

bool is_forwarded(const Command& command) {
  return std::visit([](const auto& c) { return c.forwarded(); }, command);
}

std::expected<Cli, Error> Cli::parse(const std::vector<std::string>& args) {
  // Exactly 256 arguments still pass; 257 are refused before any of them is looked at.
  if (args.size() > kMaxArgs) return std::unexpected(Error::usage(fmt::format("{} arguments, the maximum is {}", args.size(), kMaxArgs)));
  Cli cli;
  Cursor c(args);
  while (c.remaining()) {
    const std::string& a = c.current();
    // A lone `-`, an empty argument or a plain word ends the global options and stays unread, to
    // be taken as the subcommand word. The empty test must come before `front()`.
    if (a == "-" || a.empty() || ::text::decode_lossy(a).front() != '-') break;
    if (!::text::is_utf8(a)) return std::unexpected(Error::usage("the option is not valid UTF-8"));
    if (a == "-h" || a == "--help") {
      // Help and the version win at once: what follows them is neither read nor checked.
      cli.command = Help{};
      return cli;
    }
    if (a == "-V" || a == "--version") {
      cli.command = Version{};
      return cli;
    }
    if (a == "--") {
      // The `--` itself is consumed, so the word after it is taken as the subcommand even if it
      // starts with `-`.
      c.advance();
      break;
    }
    if (a == "--json") {
      cli.json = true;
      c.advance();
      continue;
    }
    if (a == "--vault") {
      c.advance();
      // The value is taken raw, whatever it looks like: `--vault --json` names a vault called
      // `--json`. A repeated option replaces the earlier value.
      auto v = c.next();
      if (!v) return std::unexpected(Error::usage("`--vault` is missing"));
      cli.vault = std::move(*v);
      continue;
    }
    return std::unexpected(hinted_usage(fmt::format("unknown option `{}`", a)));
  }
  auto word = c.next();
  if (!word) return std::unexpected(hinted_usage("no command given"));
  auto command = parse_subcommand(::text::decode_lossy(*word), c);
  if (!command) return std::unexpected(command.error());
  // A home's parser stops where its own arguments end, so the `x` in `help x` would otherwise be
  // dropped silently if that parser leaves it unread.
  if (c.remaining()) {
    return std::unexpected(hinted_usage(fmt::format("unexpected argument `{}`", ::text::decode_lossy(c.current()))));
  }
  cli.command = std::move(*command);
  return cli;
}

}  // namespace cli::args
