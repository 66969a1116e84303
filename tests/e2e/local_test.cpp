// Subcommands run in a local session on a fixture vault: their text and
// JSON output, what they write, and their exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the program on a fresh copy of the "basic" fixture for each test and compares its output
// with exact expected text. run() puts the vault option in front of the arguments, so a test names
// just the subcommand and its flags. Standard input and environment variables travel in the
// options. Tests that write then read the files back from the same folder, and several call
// locked() to see that no lock file stays behind. The expected counts, scores and link contexts
// depend on the fixture, so editing a fixture note means updating them here.
class Local : public ::testing::Test {
 protected:
  void SetUp() override { dir.copy_fixture("basic"); }

  e2e::Run run(std::vector<std::string> args, e2e::Options options = {}) {
    args.insert(args.begin(), {"--vault", dir.path().string()});
    return e2e::cli(args, options);
  }
  bool locked() const { return fs::exists(dir.path() / ".vellumtide" / "lock"); }

  e2e::TempDir dir;
};

struct Case {
  std::vector<std::string> args;
  std::string out;
};

}  // namespace

TEST_F(Local, ReadingSubcommandsPrintText) {
  // `info` prints the resolved root, so the path is made canonical here as well; a temporary
  // folder reached through a symbolic link would otherwise not match.
  const std::string root = fs::canonical(dir.path()).string();
  // Each text is the whole standard output, compared for equality, so spacing, order and the final
  // newline all count.
  const std::vector<Case> cases = {
      {{"info"}, "vault: " + root + "\nnotes: 8\nfiles: 3\ntags: 2\nunresolved links: 1\nread-only: yes\n"},
      {{"search", "beta", "--limit", "2"},
       "sub/BETA.md  (1.73)\n    1: Another beta, linking [[Alpha]].\nBeta.md  (1.68)\n"
       "    4: Beta mentions Alpha in plain text.\n"},
      {{"search", "zzzz"}, "no hits\n"},
      {{"read", "Plain.md"}, "no final newline\n"},
      {{"read", "Beta.md"}, "---\ntitle: Beta\n---\nBeta mentions Alpha in plain text.\n"},
      {{"links", "Alpha.md"},
       "wikilink Beta -> Beta.md\n    Links to [[Beta]] and [[Nowhere]]. Tag #project/garden and #project.\n"
       "wikilink Nowhere -> unresolved\n    Links to [[Beta]] and [[Nowhere]]. Tag #project/garden and #project.\n"
       "embed pic.png -> pic.png\n    ![[pic.png]]\n"},
      {{"links", "Plain.md"}, "no links\n"},
      {{"backlinks", "Alpha.md"}, "1 backlinks\n    sub/BETA.md: Another beta, linking [[Alpha]].\n"},
      // Beta mentions Alpha; sub/BETA links to it and the note itself is dropped.
      {{"backlinks", "Alpha.md", "--unlinked"}, "1 backlinks\n1 unlinked mentions\n    Beta.md\n"},
      {{"backlinks", " Alpha.md", "--unlinked"}, "1 backlinks\n1 unlinked mentions\n    Beta.md\n"},
      {{"tags"}, "project (1)\n  project/garden (1)\n"},
      {{"tags", "zzz"}, "no tags\n"},
      {{"template", "list"}, "    Templates/Meeting.md\n"},
      {{"run", "links.outgoing", R"({"path":"Plain.md"})"}, "{\n  \"links\": [],\n  \"path\": \"Plain.md\"\n}\n"},
      {{"doctor"},
       "unresolved links: 1\n"
       "    Alpha.md -> Nowhere (Links to [[Beta]] and [[Nowhere]]. Tag #project/garden and #project.)\n"
       "duplicate names: 1\n"
       "    beta: Beta.md, sub/BETA.md\n"
       "bad frontmatter: 2\n"
       "    Spaced.md: the frontmatter block is never closed\n"
       "    Unclosed.md: the frontmatter block is never closed\n"
       "orphan attachments: 2\n"
       "    boards/plan.excalidraw\n"
       "    orphan.png\n"
       "scan problems: 0\n"
       "temporary files of interrupted writes: 0\n"},
  };
  // EXPECT is used rather than ASSERT so that one failing case doesn't hide the ones after it.
  // Standard error must stay empty too, which keeps stray warnings out of successful runs.
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  EXPECT_FALSE(locked());
}

// The envelope has the same three members either way: on success "error" is null, on failure "ok"
// is false and "result" is null.
TEST_F(Local, JsonEnvelope) {
  auto info = run({"--json", "info"});
  EXPECT_EQ(info.exit_code, 0);
  auto v = json::parse(info.out, 64);
  ASSERT_TRUE(v.has_value());
  // Both sides are dumped by the same library, so this compares content and ignores layout. The
  // prefix check below covers the layout, namely the two-space indentation and the key order of
  // the raw output.
  EXPECT_EQ(v->dump(), json::Value({{"error", nullptr},
                                    {"ok", true},
                                    {"result",
                                     {{"files", 3},
                                      {"notes", 8},
                                      {"read_only", true},
                                      {"root", fs::canonical(dir.path()).string()},
                                      {"tags", 2},
                                      {"unresolved", 1}}}})
                           .dump());
  EXPECT_TRUE(info.out.starts_with("{\n  \"error\": null,\n  \"ok\": true,\n  \"result\": {\n    \"files\": 3,\n"));

  // With --json a failure is reported twice: as an envelope on standard output for programs, and
  // as the plain message on standard error.
  auto missing = run({"--json", "read", "Missing.md"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out,
            "{\n  \"error\": {\n    \"code\": \"command_failed\",\n    \"message\": \"command `note.read` failed: "
            "not_found: `Missing.md` does not exist\"\n  },\n  \"ok\": false,\n  \"result\": null\n}\n");
  EXPECT_EQ(missing.err, "vellumtide-cli: command `note.read` failed: not_found: `Missing.md` does not exist\n");

  auto doctor = run({"--json", "doctor"});
  EXPECT_EQ(doctor.exit_code, 0);
  auto d = json::parse(doctor.out, 64);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ((*d)["result"]["counts"].dump(), R"({"duplicates":1,"frontmatter":2,"orphans":2,"scan_problems":0,"temp_files":0,"unresolved":1})");
  EXPECT_EQ((*d)["result"]["duplicate_names"].dump(), R"([{"name":"beta","paths":["Beta.md","sub/BETA.md"]}])");
}

TEST_F(Local, ExitCodes) {
  // One failing call with its exit code and its complete standard error text.
  struct Exit {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // The exit code follows the kind of failure: an unknown command, bad parameters or a missing
  // note give 1, while a path that leaves the vault gives 3.
  const std::vector<Exit> cases = {
      {{"run", "nope"}, 1, "vellumtide-cli: unknown command `nope`\n"},
      {{"run", "note.read"}, 1, "vellumtide-cli: invalid params for `note.read`: missing required parameter `path`\n"},
      // A handler failing with invalid_path exits 3 while the code shown stays command_failed.
      {{"read", "../x.md"}, 3, "vellumtide-cli: command `note.read` failed: invalid_path: invalid note path `../x.md`\n"},
      {{"links", "Alpah.md"}, 1, "vellumtide-cli: command `links.outgoing` failed: not_found: `Alpah.md` does not exist\n"},
      {{"backlinks", "Alpah.md"}, 1,
       "vellumtide-cli: command `links.backlinks` failed: not_found: `Alpah.md` does not exist\n"},
      {{"links", "../x.md"}, 3, "vellumtide-cli: command `links.outgoing` failed: invalid_path: invalid note path `../x.md`\n"},
      {{"export", "pdf", "Nope.md"}, 1,
       "vellumtide-cli: command `export.pdf` failed: not_found: `Nope.md` does not exist\n"},
      {{"export", "pdf", "Nope.md", "--out", "/tmp/never.pdf"}, 1,
       "vellumtide-cli: command `export.pdf` failed: not_found: `Nope.md` does not exist\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  // The failed export with --out must not have created its target, not even as an empty file.
  EXPECT_FALSE(fs::exists("/tmp/never.pdf"));
}

TEST_F(Local, LockedVaultExitsThree) {
  // The lock names this test's own process, which stays alive for the whole test, and the refusal
  // below must report that same process id.
  dir.write(".vellumtide/lock", std::to_string(::getpid()) + " 1700000000\n");
  auto r = run({"--json", "write", "n.md", "--yes"}, e2e::with_stdin("x"));
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.out.find("\"code\": \"vault_error\""), std::string::npos);
  EXPECT_EQ(r.err, "vellumtide-cli: vault: the vault is locked by process " + std::to_string(::getpid()) + "\n");
  // The refusal comes before the write, so the new note must not exist.
  EXPECT_FALSE(fs::exists(dir.path() / "n.md"));
  // Reading subcommands take no lock and still work.
  EXPECT_EQ(run({"read", "Plain.md"}).exit_code, 0);
}

TEST_F(Local, WriteAndAppend) {
  auto w = run({"write", "n.md", "--yes"}, e2e::with_stdin("one\n"));
  EXPECT_EQ(w.out, "written: n.md\n");
  // Writing the same text again is reported as unchanged, and -y works as the short form of --yes.
  EXPECT_EQ(run({"write", "n.md", "-y"}, e2e::with_stdin("one\n")).out, "unchanged: n.md\n");
  EXPECT_EQ(dir.read("n.md"), "one\n");
  EXPECT_FALSE(locked());

  // Text is appended byte for byte with no separator. Plain.md has no final newline, so "b" lands
  // directly after its last word, and "b\n" counts as 2 bytes.
  auto a = run({"append", "Plain.md"}, e2e::with_stdin("b\n"));
  EXPECT_EQ(a.out, "appended 2 bytes to Plain.md\n");
  EXPECT_EQ(dir.read("Plain.md"), "no final newlineb\n");
  // Appending to a note that doesn't exist creates it, which "created" reports separately from
  // "changed".
  auto created = run({"--json", "append", "fresh.md"}, e2e::with_stdin("x"));
  auto v = json::parse(created.out, 64);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)["result"].dump(), R"({"appended_bytes":1,"changed":true,"created":true,"path":"fresh.md"})");
  EXPECT_EQ(dir.read("fresh.md"), "x");
  // With no input supplied nothing is appended, and "changed" is false because the note stays as
  // it was.
  auto empty = run({"--json", "append", "fresh.md"});
  v = json::parse(empty.out, 64);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)["result"].dump(), R"({"appended_bytes":0,"changed":false,"created":false,"path":"fresh.md"})");

  // Bad input fails before the vault is opened, let alone written.
  auto bad = run({"write", "Plain.md", "--yes"}, e2e::with_stdin("\xff"));
  // The byte 0xFF can't occur in UTF-8, so reading fails at index 0. The note must still hold the
  // text from the earlier append.
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err,
            "vellumtide-cli: cannot read standard input: the content is not valid UTF-8: invalid utf-8 sequence of 1 "
            "bytes from index 0\n");
  EXPECT_EQ(dir.read("Plain.md"), "no final newlineb\n");
}

// The note of a local `write` or `append` may be as large as standard input
// may be, not only as large as typed command parameters.
TEST_F(Local, WriteAndAppendTakeMoreThanTheParameterCap) {
  // 5 << 20 is 5242880 bytes, the number the append message below must show.
  const std::string big(5 << 20, 'w');
  auto w = run({"write", "big.md", "--yes"}, e2e::with_stdin(big));
  EXPECT_EQ(w.exit_code, 0) << w.err;
  EXPECT_EQ(w.out, "written: big.md\n");
  EXPECT_EQ(dir.read("big.md").size(), big.size());
  // The note already holds 5242880 bytes, so this append also shows that a large existing note can
  // grow, here to 10485760 bytes.
  auto a = run({"append", "big.md"}, e2e::with_stdin(big));
  EXPECT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(a.out, "appended 5242880 bytes to big.md\n");
  EXPECT_EQ(dir.read("big.md").size(), 2 * big.size());
}

TEST_F(Local, DailyIsTheLocalDay) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // A date such as 2024-02-29 takes 10 characters and a terminating null, so 16 bytes are enough.
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  // The environment's TZ reaches `date`; a zone far from UTC shows the day is not the UTC one.
  auto options = e2e::with_env({{"TZ", "Pacific/Kiritimati"}});
  auto r = run({"daily"}, options);
  EXPECT_EQ(r.exit_code, 0);
  // The expected day is worked out in this process, so it has to switch to the zone the program
  // was given. tzset() comes before the conversion because localtime_r need not read TZ again by
  // itself.
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  ::localtime_r(&now, &local);
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  // Takes the zone out of the environment again, and the second tzset() makes that count for later
  // conversions in this process.
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(r.out, "Daily/" + std::string(day) + ".md (created)\n");
  // The second run finds the note already there, so the "(created)" mark is gone.
  EXPECT_EQ(run({"daily"}, options).out, "Daily/" + std::string(day) + ".md\n");
  // The date is a real leap day, so it must be accepted and used as the note's name.
  EXPECT_EQ(run({"daily", "--date", "2024-02-29"}).out, "Daily/2024-02-29.md (created)\n");
}

TEST_F(Local, Templates) {
  // The template's title is filled from the target's file name without its extension: m.md gives
  // "Met about m."
  EXPECT_EQ(run({"template", "new", "Templates/Meeting.md", "m.md"}).out, "created: m.md\n");
  EXPECT_EQ(dir.read("m.md"), "Met about m.\n");
  // The count is of the expanded text, not the template source: "Met about Plain.\n" is 17 bytes.
  // It goes in at the end of the note.
  EXPECT_EQ(run({"template", "insert", "Plain.md", "Templates/Meeting.md"}).out, "inserted 17 bytes into Plain.md\n");
  EXPECT_EQ(dir.read("Plain.md"), "no final newlineMet about Plain.\n");
  auto missing = run({"template", "insert", "Beta.md", "Nope.md"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "vellumtide-cli: command `template.insert` failed: not_found: `Nope.md` does not exist\n");
  // A missing template must leave the target note exactly as it was.
  EXPECT_EQ(dir.read("Beta.md"), "---\ntitle: Beta\n---\nBeta mentions Alpha in plain text.\n");
}

TEST_F(Local, CommandsListing) {
  auto r = run({"commands"});
  EXPECT_EQ(r.exit_code, 0);
  // The column padding is part of the match, and a command that can't run at the moment stays in
  // the list with a "(disabled)" mark.
  EXPECT_NE(r.out.find("    buffer.save                  Save buffer  (disabled) path: string\n"), std::string::npos);
  EXPECT_NE(r.out.find("    buffer.open                  Open buffer path: string\n"), std::string::npos);
  auto js = run({"--json", "commands"});
  auto v = json::parse(js.out, 64);
  ASSERT_TRUE(v.has_value());
  const auto& list = (*v)["result"]["commands"];
  // The count must agree in three places: the JSON number, the length of the JSON list and the
  // first line of the text listing.
  EXPECT_EQ((*v)["result"]["count"], list.size());
  EXPECT_TRUE(r.out.starts_with(std::to_string(list.size()) + " commands\n"));
  // A strict comparison of neighbours checks the sort order and also rules out duplicate ids.
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1]["id"], list[i]["id"]);
  EXPECT_TRUE(list[0].contains("shortcut"));
}

TEST_F(Local, WhiteboardToHostFile) {
  e2e::TempDir out;
  // The folder "deep" doesn't exist yet, so the export has to create it. The path is absolute and
  // outside the vault, so the file is written to the host.
  const std::string svg = (out.path() / "deep" / "plan.svg").string();
  auto first = run({"export", "whiteboard", "boards/plan.excalidraw", "--out", svg});
  EXPECT_EQ(first.exit_code, 0);
  std::string written = out.read("deep/plan.svg");
  EXPECT_TRUE(written.starts_with("<svg"));
  EXPECT_EQ(first.out, "wrote " + svg + "\npages: 0\nbytes: " + std::to_string(written.size()) + "\n");
  auto again = run({"export", "whiteboard", "boards/plan.excalidraw", "--out", svg});
  // An existing host file is refused as a usage error, code 2; the same refusal inside the vault
  // gives 3, as the next test shows.
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_TRUE(again.err.starts_with("vellumtide-cli: `" + svg + "` already exists; refusing to overwrite\n"));

  // The extension is checked first, so a readable note is still turned down when it isn't a
  // whiteboard.
  auto wrong = run({"export", "whiteboard", "Alpha.md"});
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_TRUE(wrong.err.starts_with("vellumtide-cli: `Alpha.md` is not a whiteboard: expected `.draw` or `.excalidraw`\n"));
  dir.write("bad.draw", "{not json");
  // The target is a name that isn't taken, so the failure can only come from the board's content
  // and not from the overwrite check.
  auto bad = run({"export", "whiteboard", "bad.draw", "--out", svg + "2"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_TRUE(bad.err.starts_with("vellumtide-cli: `bad.draw` is not a valid whiteboard: "));
  // The capitalised extension passes the extension check, so the error is about the missing file
  // and the exit code is 1 rather than 2.
  auto missing = run({"--json", "export", "whiteboard", "none.DRAW"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("\"code\": \"not_found\""), std::string::npos);
}

TEST_F(Local, WhiteboardIntoTheVault) {
  // Without --out the image goes beside the board, with .excalidraw replaced by .svg.
  auto beside = run({"export", "whiteboard", "boards/plan.excalidraw"});
  EXPECT_EQ(beside.exit_code, 0) << beside.err;
  std::string svg = dir.read("boards/plan.svg");
  EXPECT_TRUE(svg.starts_with("<svg"));
  EXPECT_EQ(beside.out, "wrote boards/plan.svg\npages: 0\nbytes: " + std::to_string(svg.size()) + "\n");
  EXPECT_FALSE(locked());

  // The command refuses to replace what is there; its own code decides the exit.
  auto again = run({"--json", "export", "whiteboard", "boards/plan.excalidraw"});
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_NE(again.out.find("\"code\": \"command_failed\""), std::string::npos);
  EXPECT_EQ(again.err,
            "vellumtide-cli: command `file.export_whiteboard_svg` failed: vault_error: vault: `boards/plan.svg` "
            "already exists; refusing to overwrite\n");
  // The image from the first export must survive the refused one unchanged.
  EXPECT_EQ(dir.read("boards/plan.svg"), svg);

  // A capitalised extension is accepted and kept in the derived name.
  dir.write("Plan.DRAW", R"({"type":"excalidraw","elements":[]})");
  // A relative --out is taken from the vault's root, and the missing folder "out" is created on
  // the way.
  auto caps = run({"export", "whiteboard", "Plan.DRAW", "--out", "out/p.svg"});
  EXPECT_EQ(caps.exit_code, 0) << caps.err;
  EXPECT_TRUE(fs::exists(dir.path() / "out/p.svg"));
  // The first line, "wrote Plan.DRAW.svg\n", is exactly 20 characters long, so the page and byte
  // lines after it are left out of the comparison.
  EXPECT_EQ(run({"export", "whiteboard", "Plan.DRAW"}).out.substr(0, 20), "wrote Plan.DRAW.svg\n");
}
