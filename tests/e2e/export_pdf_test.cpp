// `export pdf` and `export.pdf` end to end: into the vault, twice to a host
// file, through `run` and through the MCP server, every file checked by the
// PDF oracles; `--print` never reaches a printer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.hpp"
#include "json/json.hpp"
#include "oracle_checks.hpp"

namespace fs = std::filesystem;

namespace {

class ExportPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.copy_fixture("basic");
    fs::create_directories(bin.path());
    for (const char* name : {"lp", "lpr"}) {
      // The script appends its name and arguments to `printed` when it is called; that file's
      // existence is the whole signal.
      std::ofstream(bin.path() / name) << "#!/bin/sh\necho \"$0 $*\" >> '" << (bin.path() / "printed").string() << "'\n";
      // Gives the script its execute right, without which a PATH lookup would not run it.
      fs::permissions(bin.path() / name, fs::perms::owner_all);
    }
  }
  e2e::Run run(std::vector<std::string> args, e2e::Options options = {}) {
    args.insert(args.begin(), {"--vault", dir.path().string()});
    // Set after the caller's options are in, so it overrides a PATH passed there. The system
    // folders stay behind `bin` for other programs.
    options.env["PATH"] = bin.path().string() + ":/usr/bin:/bin";
    return e2e::cli(args, options);
  }
  // Does not check the exit code; callers judge the run by the members of the reply.
  json::Value envelope(std::vector<std::string> args) {
    args.insert(args.begin(), "--json");
    auto r = run(args);
    auto v = json::parse(r.out, 64);
    EXPECT_TRUE(v) << r.out << r.err;
    return v ? *v : json::Value();
  }
  bool printed() const { return fs::exists(bin.path() / "printed"); }

  e2e::TempDir dir, bin, host;
};

TEST_F(ExportPdf, IntoTheVault) {
  auto r = run({"export", "pdf", "Alpha.md"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Alpha.pdf"), std::string::npos) << r.out;
  oracle_checks::check_file(dir.path() / "Alpha.pdf", 1);
  auto e = envelope({"export", "pdf", "Alpha.md", "--out", "out/alpha.pdf", "--page", "letter", "--margin-mm", "12.5"});
  EXPECT_EQ(e["ok"], true);
  EXPECT_EQ(e["result"]["path"], "out/alpha.pdf");
  EXPECT_EQ(e["result"]["pages"], 1);
  auto info = pdf_oracles::run("pdfinfo " + pdf_oracles::quoted(dir.path() / "out/alpha.pdf"));
  // US letter is 8.5 by 11 inches, which at 72 points to the inch is 612 by 792.
  EXPECT_NE(pdf_oracles::info_field(info.out, "Page size").find("612 x 792"), std::string::npos);
  EXPECT_FALSE(printed());
}

TEST_F(ExportPdf, TwiceToAHostFileWithPrint) {
  const std::string out = (host.path() / "alpha.pdf").string();
  // The second round writes over the file of the first, so an existing host file must not stop the
  // export.
  for (int i = 0; i < 2; ++i) {
    auto e = envelope({"export", "pdf", "Alpha.md", "--out", out, "--print"});
    EXPECT_EQ(e["ok"], true) << e.dump();
    EXPECT_EQ(e["result"]["path"], out);
    EXPECT_EQ(e["result"]["pages"], 1);
    // A print request that cannot be met is reported here and leaves the export itself successful.
    EXPECT_EQ(e["result"]["print"], "print_unavailable");
    EXPECT_EQ(e["result"]["bytes"], fs::file_size(out));
    oracle_checks::check_file(out, 1);
  }
  // `--out` replaces the default place beside the note and does not add a second copy.
  EXPECT_FALSE(fs::exists(dir.path() / "Alpha.pdf"));
  EXPECT_FALSE(printed());
}

TEST_F(ExportPdf, FailuresWriteNothing) {
  const std::string out = (host.path() / "never.pdf").string();
  auto missing = run({"export", "pdf", "Nope.md", "--out", out});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("`Nope.md` does not exist"), std::string::npos) << missing.err;
  // 5 mm lies below the lower limit of 10, and the export is refused, not adjusted.
  auto margin = run({"export", "pdf", "Alpha.md", "--margin-mm", "5"});
  EXPECT_EQ(margin.exit_code, 1);
  EXPECT_NE(margin.err.find("`margins_mm` is 5, expected 10 to 40"), std::string::npos) << margin.err;
  // The target is named like a note, and the export must refuse to write there.
  auto over_note = run({"export", "pdf", "Alpha.md", "--out", "Beta.md"});
  EXPECT_EQ(over_note.exit_code, 1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(dir.path() / "Alpha.pdf"));
}

TEST_F(ExportPdf, ThroughRunAndTheMcpServer) {
  auto e = envelope({"run", "export.pdf", R"({"path":"Alpha.md","out":"via-run.pdf","print":true})"});
  EXPECT_EQ(e["result"]["print"], "print_unavailable") << e.dump();
  oracle_checks::check_file(dir.path() / "via-run.pdf", 1);

  std::string lines =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"export_pdf","arguments":{"path":"Alpha.md","out":"via-mcp.pdf"}}})"
      "\n";
  auto r = run({"mcp", "--write"}, e2e::with_stdin(lines));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Skips the answer to `initialize`. Without a line feed in the output, `npos + 1` wraps to 0 and
  // the whole output is taken instead.
  auto second = r.out.substr(r.out.find('\n') + 1);
  auto reply = json::parse(second.substr(0, second.find('\n')), 64);
  ASSERT_TRUE(reply) << r.out;
  EXPECT_EQ((*reply)["result"]["isError"], false) << reply->dump();
  oracle_checks::check_file(dir.path() / "via-mcp.pdf", 1);
  EXPECT_FALSE(printed());
}

}  // namespace
