// Command-line parsing: every usage error is one line on standard error,
// then the usage text, exit code 2; nothing is opened.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"

namespace {

// The help text as the README shows it: the indented block after the line
// "`vellumtide-cli help` prints:", without its four-space indent.
std::string readme_usage() {
  // If the README cannot be opened, getline fails at once and the function returns an empty
  // string; the first assertion of HelpIsTheUsageText then reports it.
  std::ifstream in(std::string(VT_SOURCE_DIR) + "/README.md");
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside) {
      // The whole line has to match, so rewording that sentence in the README leaves the block
      // empty.
      inside = line == "`vellumtide-cli help` prints:";
      if (inside) std::getline(in, line);  // the blank line before the block
      continue;
    }
    // Blank lines inside the help text do not end the block; the first non-blank line indented by
    // fewer than four spaces does.
    if (!line.empty() && !line.starts_with("    ")) break;
    // A blank line is added as it is, since substr(4) would throw on an empty string. Other lines
    // are known to have four leading spaces by now.
    block += line.empty() ? line : line.substr(4);
    block += '\n';
  }
  while (block.ends_with("\n\n")) block.pop_back();
  // The blank line that separates the block from the next paragraph was collected too, and the
  // loop above drops it, leaving a single final newline as the program prints.
  return block;
}

// Read once during static initialisation, before any test runs. No assertion can be made at that
// point, so a bad README shows up only inside the tests.
const std::string kUsage = readme_usage();

// `message` is the bare error text; the loop in UsageErrors adds the program name before it and
// the usage text after it.
struct Case {
  std::vector<std::string> args;
  std::string message;
};

}  // namespace

// Ties the program to the README: changing the help text in one place only makes this test fail,
// and with it the usage error checks that append the same text.
TEST(Args, HelpIsTheUsageText) {
  ASSERT_TRUE(kUsage.starts_with("vellumtide-cli [--vault")) << "no usage block in the README";
  // In the last form `--help` follows a global option and wins over what comes after it, so
  // neither the stray word nor the byte that is not UTF-8 is reported.
  for (auto args : {std::vector<std::string>{"help"}, {"-h"}, {"--vault", "v", "--help", "nonsense", "\xff"}}) {
    auto run = e2e::cli(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, kUsage);
    EXPECT_EQ(run.err, "");
  }
  auto js = e2e::cli({"--json", "help"});
  auto v = json::parse(js.out, 64);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)["result"]["usage"], kUsage);
}

// Each row is a complete command line with the one message it must give. Where a line has several
// faults, the row also fixes which of them is reported.
TEST(Args, UsageErrors) {
  // One more than the limit of 256. The count is checked before the words are, otherwise `x` would
  // be reported as an unknown command.
  std::vector<std::string> many(257, "x");
  // Some rows depend on how words are consumed. In `search --limit 5` the first word after the
  // command is the query, dashes or not, so `5` is the surplus one. After `--` the word `-h` is a
  // command name, not a request for help. 9223372036854775808 is 2^63, one above the largest
  // signed 64-bit value, so it is reported as no whole number, while -1 parses and then fails the
  // range check. A bad byte is shown as EF BF BD, the UTF-8 form of the replacement character
  // U+FFFD.
  const std::vector<Case> cases = {
      {{}, "no command given; try `vellumtide-cli help`"},
      {many, "257 arguments, the maximum is 256"},
      {{"--vault"}, "`--vault` is missing"},
      {{"--vault=v", "info"}, "unknown option `--vault=v`; try `vellumtide-cli help`"},
      {{"--\xff"}, "the option is not valid UTF-8"},
      {{"--", "-h"}, "unknown command `-h`; try `vellumtide-cli help`"},
      {{"-"}, "unknown command `-`; try `vellumtide-cli help`"},
      {{"bogus\xff"}, "unknown command `bogus\xEF\xBF\xBD`; try `vellumtide-cli help`"},
      {{"search"}, "`query` is missing"},
      {{"search", ""}, "`query` is empty"},
      {{"search", "--limit", "5"}, "unexpected argument `5`; try `vellumtide-cli help`"},
      {{"search", "q", "--limit"}, "`limit` is missing"},
      {{"search", "q", "--limit="}, "`limit` is empty"},
      {{"search", "q", "--limit=-1"}, "`--limit -1` must be from 0 up"},
      {{"search", "q", "--limit", "1.5"}, "`--limit 1.5` is not a whole number"},
      {{"search", "q", "--limit", "9223372036854775808"}, "`--limit 9223372036854775808` is not a whole number"},
      {{"search", "q", "--limit", "++1"}, "`--limit ++1` is not a whole number"},
      {{"search", "q", "--top"}, "unknown option `--top` for `search`; try `vellumtide-cli help`"},
      {{"read", "a\xff.md"}, "`path` is not valid UTF-8: a\xEF\xBF\xBD.md"},
      {{"write", "a.md"}, "`write a.md` replaces the whole note: pass `--yes`"},
      {{"write", "a.md", "extra", "--yes"}, "`write a.md` replaces the whole note: pass `--yes`"},
      {{"backlinks", "a.md", "--all"}, "unknown option `--all` for `backlinks`; try `vellumtide-cli help`"},
      {{"tags", "--all"}, "unexpected argument `--all`; try `vellumtide-cli help`"},
      {{"tags", ""}, "`prefix` is empty"},
      {{"daily", "--when"}, "unknown option `--when` for `daily`; try `vellumtide-cli help`"},
      {{"daily", "--date"}, "`date` is missing"},
      {{"template"}, "`template action` is missing"},
      {{"template", "new", "t.md"}, "`path` is missing"},
      {{"template", "edit"},
       "unknown `template` action `edit`: expected `list`, `new` or `insert`; try `vellumtide-cli help`"},
      {{"run"}, "`command id` is missing"},
      {{"run", "x", "5"}, "the JSON params must be an object or null, found a number"},
      {{"run", "x", "[1]"}, "the JSON params must be an object or null, found an array"},
      {{"run", "x", "\"s\""}, "the JSON params must be an object or null, found a string"},
      {{"run", "x", "true"}, "the JSON params must be an object or null, found a boolean"},
      {{"run", "x", "{\"a\":\xff}"}, "the JSON params are not valid UTF-8"},
      {{"run", "x", "--dry"}, "unknown option `--dry` for `run`; try `vellumtide-cli help`"},
      {{"run", "x", "{}", "{}"}, "unexpected argument `{}`; try `vellumtide-cli help`"},
      {{"export"}, "`export format` is missing"},
      {{"export", "docx", "a.md"},
       "unknown `export` format `docx`: only `pdf` and `whiteboard` are implemented; try `vellumtide-cli help`"},
      {{"export", "pdf", "a.md", "--out=x.pdf"}, "unknown option `--out=x.pdf` for `export pdf`; try `vellumtide-cli help`"},
      {{"export", "pdf", "a.md", "--out"}, "`out` is missing"},
      {{"export", "pdf", "a.md", "--margin-mm", "0"}, "`--margin-mm 0` must be a positive number of millimetres"},
      {{"export", "pdf", "a.md", "--margin-mm", "-3"}, "`--margin-mm -3` must be a positive number of millimetres"},
      {{"export", "pdf", "a.md", "--margin-mm", "inf"}, "`--margin-mm inf` must be a positive number of millimetres"},
      {{"export", "pdf", "a.md", "--margin-mm", "NaN"}, "`--margin-mm NaN` must be a positive number of millimetres"},
      {{"export", "pdf", "a.md", "--margin-mm", "ten"}, "`--margin-mm ten` is not a number"},
      {{"export", "pdf", "a.md", "--margin-mm", "0x10"}, "`--margin-mm 0x10` is not a number"},
      {{"export", "whiteboard", "b.draw", "--out=x.svg"},
       "unknown option `--out=x.svg` for `export whiteboard`; try `vellumtide-cli help`"},
      {{"export", "whiteboard"}, "`whiteboard path` is missing"},
      {{"control"}, "`action` is missing"},
      {{"control", "stop"}, "unknown control action `stop`: the only action is `ping`"},
      {{"mcp", "--read"}, "unknown option `--read` for `mcp`; try `vellumtide-cli help`"},
      {{"mcp", "now"}, "unexpected argument `now`; try `vellumtide-cli help`"},
  };
  for (const auto& c : cases) {
    auto run = e2e::cli(c.args);
    // Labels a failure with two arguments at most, so the row of 257 prints `x x`. The empty row
    // needs its own label because front() must not be called on an empty vector.
    std::string shown = c.args.empty() ? "(none)" : c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(run.exit_code, 2) << shown;
    // Without `--json`, standard output stays empty, so a script reading it never receives error
    // text as data.
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err, "vellumtide-cli: " + c.message + "\n" + kUsage) << shown;
  }
}

// Arguments that parse reach the vault check, so they fail with the
// no-vault message instead of a parse error.
TEST(Args, AcceptedFormsNeedAVault) {
  // Several rows are near misses of the rejected ones: `+4` passes where `++1` fails, -0 meets the
  // lower bound of 0, 1e-40 is tiny but still positive, and spaces around `null` are allowed.
  // Repeated options are accepted, and `-x` is a valid path for `read`.
  const std::vector<std::vector<std::string>> accepted = {
      {"search", "q", "--limit", "3", "--limit=7"},
      {"search", "q", "--limit=+4"},
      {"search", "q", "--limit", "-0"},
      {"read", "-x"},
      {"write", "a.md", "-y"},
      {"backlinks", "a.md", "--unlinked", "--unlinked"},
      {"tags", "pro"},
      {"daily", "--date=2024-01-02"},
      {"template", "insert", "a.md", "t.md"},
      {"run", "note.read"},
      {"run", "note.read", " null "},
      {"export", "pdf", "a.md", "--out", "x.pdf", "--print", "--page", "a4", "--margin-mm", "1e-40"},
      {"export", "whiteboard", "b.draw", "--out", "x.svg"},
      {"control", "ping"},
      {"mcp", "--write", "--write", "--via-control"},
  };
  for (const auto& args : accepted) {
    auto run = e2e::cli(args);
    EXPECT_EQ(run.exit_code, 2) << args[0];
    // Relies on the harness starting the program with no vault set in the environment; with one
    // set, these commands would get past this check.
    EXPECT_EQ(run.err, "vellumtide-cli: no vault: pass `--vault <path>` or set VELLUMTIDE_VAULT\n" + kUsage) << args[0];
  }
  // An empty VELLUMTIDE_VAULT counts as unset.
  auto run = e2e::cli({"info"}, e2e::with_env({{"VELLUMTIDE_VAULT", ""}}));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(run.err.starts_with("vellumtide-cli: no vault:"));
  // An empty `--vault` names a vault (one that cannot be opened), not none.
  auto empty = e2e::cli({"--vault", "", "info"});
  // Exit code 3 separates a vault that fails to open from a wrong command line, which gives 2.
  EXPECT_EQ(empty.exit_code, 3);
  EXPECT_TRUE(empty.err.starts_with("vellumtide-cli: vault: ")) << empty.err;
}

// `--json` after the command is itself a usage error, yet it still switches the error report to
// JSON.
TEST(Args, JsonAnywhereReportsParseErrorsAsEnvelope) {
  const char* expected =
      "{\n"
      "  \"error\": {\n"
      "    \"code\": \"usage\",\n"
      "    \"message\": \"unexpected argument `--json`; try `vellumtide-cli help`\"\n"
      "  },\n"
      "  \"ok\": false,\n"
      "  \"result\": null\n"
      "}\n";
  // In the second form `--vault` takes the first `--json` as its value, so the error is about the
  // last one, as in the first form.
  for (auto args : {std::vector<std::string>{"info", "--json"}, {"--vault", "--json", "info", "--json"}}) {
    auto run = e2e::cli(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, expected);
    // The envelope does not replace the plain report: standard error still carries the message and
    // the usage text.
    EXPECT_EQ(run.err, "vellumtide-cli: unexpected argument `--json`; try `vellumtide-cli help`\n" + kUsage);
  }
  auto alone = e2e::cli({"--json"});
  EXPECT_EQ(alone.exit_code, 2);
  EXPECT_NE(alone.out.find("\"message\": \"no command given; try `vellumtide-cli help`\""), std::string::npos);
}
