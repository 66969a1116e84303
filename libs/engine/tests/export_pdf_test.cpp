// `export.pdf` through the registry on a real vault, with the oracle checks
// on what it writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "builtin/export_commands.hpp"
#include "engine/commands/registration.hpp"
#include "image_fixtures.hpp"
#include "oracle_checks.hpp"

namespace fs = std::filesystem;
using engine::vault::session::Session;

namespace {

class ExportPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vt-export-pdf-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Both embeds name their target without its folder, so the export has to resolve them to
    // notes/pic.PNG and notes/Other.md.
    put("notes/a.md", "# A note\n\nSome text with a [link](https://example.com).\n\n![[pic.PNG]]\n\n![[Other]]\n");
    put("notes/pic.PNG", image_fixtures::rgba_png(40, 20));
    put("notes/Other.md", "Text of the other note.\n");
    put("plain.txt", "not a pdf");
    // The files are written before the session opens. Tests that add notes later close the session
    // and open it again for the same reason.
    open();
  }
  void TearDown() override {
    session.reset();
    fs::remove_all(dir);
  }
  // The new session is opened before it replaces the old one, so a test that reopens the vault
  // must reset `session` first. The registry is emptied so that registration starts from nothing
  // each time.
  void open() {
    auto opened = Session::open_with(dir, {}, 1);
    ASSERT_TRUE(opened) << opened.error().message();
    session.emplace(std::move(*opened));
    registry = {};
    ASSERT_TRUE(engine::commands::register_all(registry));
  }
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel, std::ios::binary) << bytes;
  }
  std::string read(const std::string& rel) {
    std::ifstream in(dir / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::expected<json::Value, engine::error::Error> run(const json::Value& params) {
    return registry.run(*session, "export.pdf", params);
  }
  // An unexpected success comes back as "ok " plus the result, which shows what happened when an
  // expected error text isn't found.
  std::string error_of(const json::Value& params) {
    auto r = run(params);
    if (r) return "ok " + r->dump();
    return r.error().message();
  }

  fs::path dir;
  std::optional<Session> session;
  engine::registry::Registry<Session> registry;
};

json::Value params(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Value p = json::Value::object();
  // A key given twice keeps its last value.
  for (const auto& [k, v] : members) p[k] = v;
  return p;
}

TEST_F(ExportPdf, WritesBesideTheNoteWithImagesAndEmbeds) {
  auto r = run(params({{"path", "notes/a.md"}}));
  ASSERT_TRUE(r) << r.error().message();
  // Without `out` the target is the note's path with its ending changed to .pdf.
  EXPECT_EQ((*r)["path"], "notes/a.pdf");
  EXPECT_EQ((*r)["pages"], 1);
  // The `print` member appears only when printing was asked for.
  EXPECT_FALSE(r->contains("print"));
  std::string bytes = read("notes/a.pdf");
  EXPECT_EQ((*r)["bytes"], bytes.size());
  oracle_checks::check_file(dir / "notes/a.pdf", 1);
  auto text = pdf_oracles::run("pdftotext -enc UTF-8 " + pdf_oracles::quoted(dir / "notes/a.pdf") + " -");
  // Finding this sentence shows that the embedded note's text was laid out in the PDF and not left
  // as a reference.
  EXPECT_NE(text.out.find("Text of the other note."), std::string::npos) << text.out;
  // The footer takes its title from the file name, "a", and not from the heading "A note".
  EXPECT_NE(text.out.find("a \u2014 page 1 of 1"), std::string::npos) << text.out;
  auto images = pdf_oracles::run("pdfimages -list " + pdf_oracles::quoted(dir / "notes/a.pdf"));
  // pdfimages lists transparency as a separate smask. Its 40 by 20 size equals that of the source
  // picture, so the alpha channel was kept at full resolution. The match depends on the tool's
  // column spacing.
  EXPECT_NE(images.out.find("smask      40    20"), std::string::npos) << images.out;
  auto info = pdf_oracles::run("pdfinfo " + pdf_oracles::quoted(dir / "notes/a.pdf"));
  EXPECT_EQ(pdf_oracles::info_field(info.out, "Title"), "a");
}

TEST_F(ExportPdf, ParameterErrors) {
  // The path rules also apply to a derived target: /abs/a.md is refused as /abs/a.pdf. Blank `out`
  // is trimmed to empty, and a note is protected even when its ending is written .MD. An existing
  // file that isn't a PDF is never replaced. The margins 9.99 and 41 lie just outside the range of
  // 10 to 40.
  const std::vector<std::pair<json::Value, std::string>> cases = {
      {params({{"path", "notes/a.txt"}}), "invalid note path"},
      {params({{"path", "/abs/a.md"}}), "`out` must be a vault-relative path, got `/abs/a.pdf`"},
      {params({{"path", "notes/a.md"}, {"out", "   "}}), "`out` is empty"},
      {params({{"path", "notes/a.md"}, {"out", "\\x.pdf"}}), "`out` must be a vault-relative path, got `\\x.pdf`"},
      {params({{"path", "notes/a.md"}, {"out", "c:x.pdf"}}), "`out` must be a vault-relative path, got `c:x.pdf`"},
      {params({{"path", "notes/a.md"}, {"out", "notes/Other.MD"}}), "a PDF is never written over a note"},
      {params({{"path", "notes/a.md"}, {"out", "plain.txt"}}), "`out` names `plain.txt`, which is not a PDF"},
      {params({{"path", "notes/a.md"}, {"page", "LETTER"}}), "`page` is `LETTER`, expected `a4` or `letter`"},
      {params({{"path", "notes/a.md"}, {"margins_mm", 9.99}}), "`margins_mm` is 9.99, expected 10 to 40"},
      {params({{"path", "notes/a.md"}, {"margins_mm", 41}}), "`margins_mm` is 41, expected 10 to 40"},
      {params({{"path", "missing.md"}}), "`missing.md` does not exist"},
  };
  // Searches for a part of the message, since handler errors arrive wrapped in the text of the
  // failed command.
  for (const auto& [p, want] : cases) EXPECT_NE(error_of(p).find(want), std::string::npos) << error_of(p);
  // The two files named as targets must still hold their first bytes, and no refused run may have
  // left a PDF at the default place.
  EXPECT_EQ(read("plain.txt"), "not a pdf");
  EXPECT_EQ(read("notes/Other.md"), "Text of the other note.\n");
  EXPECT_FALSE(fs::exists(dir / "notes/a.pdf"));
}

TEST_F(ExportPdf, AcceptedOptionsAndReplacing) {
  // The first run trims `out` and creates the file, and the others replace it. That is allowed
  // because the file already holds a PDF; its .txt ending doesn't matter. A margin of 40.000001 is
  // accepted although it is a hair over the limit.
  const std::vector<json::Value> ok = {
      params({{"path", "notes/a.md"}, {"out", "  out/x.txt  "}}),
      params({{"path", "notes/a.md"}, {"out", "out/x.txt"}, {"page", "Letter"}, {"margins_mm", 10}}),
      params({{"path", "notes/a.md"}, {"out", "out/x.txt"}, {"margins_mm", 40.000001}}),
      params({{"path", "notes/a.md"}, {"out", "out/x.txt"}, {"include_properties", true}, {"print", false}}),
  };
  for (const auto& p : ok) {
    auto r = run(p);
    ASSERT_TRUE(r) << p.dump() << " " << r.error().message();
    EXPECT_EQ((*r)["path"], "out/x.txt");
    EXPECT_FALSE(r->contains("print"));
  }
  auto info = pdf_oracles::run("pdfinfo " + pdf_oracles::quoted(dir / "out/x.txt"));
  // This is A4 in points: 210 mm / 25.4 * 72 = 595.28. An earlier run chose Letter and the last
  // one named no page, so the size proves both the default and the replacement.
  EXPECT_NE(pdf_oracles::info_field(info.out, "Page size").find("595.28 x 841.89"), std::string::npos);
}

TEST_F(ExportPdf, PrintIsReportedUnavailableAndNothingIsPrinted) {
  fs::path bin = dir / ".fakebin";
  fs::create_directories(bin);
  for (const char* name : {"lp", "lpr"}) {
    std::ofstream(bin / name) << "#!/bin/sh\necho called >> '" << (dir / ".printed").string() << "'\n";
    fs::permissions(bin / name, fs::perms::owner_all);
  }
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  auto r = run(params({{"path", "notes/a.md"}, {"print", true}}));
  ::setenv("PATH", old_path.c_str(), 1);
  // PATH is put back before this check, because a failed ASSERT returns at once and would leave
  // the changed PATH to later tests.
  ASSERT_TRUE(r) << r.error().message();
  // Unavailable printing doesn't fail the command: the PDF is still written and the result says
  // what was not done.
  EXPECT_EQ((*r)["print"], "print_unavailable");
  EXPECT_TRUE(fs::exists(dir / "notes/a.pdf"));
  EXPECT_FALSE(fs::exists(dir / ".printed"));
}

TEST_F(ExportPdf, OversizedNoteFailsAndWritesNothing) {
  // One byte over 2 MiB, since 2 * 1024 * 1024 = 2097152.
  put("big.md", std::string(2097153, 'a'));
  session.reset();
  open();
  auto r = run(params({{"path", "big.md"}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "command_failed");
  EXPECT_NE(r.error().message().find("export_failed: pdf: too large: note is 2097153 bytes"), std::string::npos)
      << r.error().message();
  EXPECT_FALSE(fs::exists(dir / "big.pdf"));
}

TEST_F(ExportPdf, RenderPdfCountsPagesFromPagination) {
  std::string longer;
  // Each line is a paragraph of its own and contains the words that mark a page object in a PDF. A
  // page count made by searching the bytes for them could be misled by the note's own text.
  for (int i = 0; i < 300; ++i) longer += "Line " + std::to_string(i) + " /Type /Page \n\n";
  put("long.md", longer);
  session.reset();
  open();
  // render_pdf hands back the bytes and the page count, so the test writes the file itself.
  auto r = engine::builtin::export_commands::render_pdf(*session, params({{"path", "long.md"}}));
  ASSERT_TRUE(r) << r.error().display();
  // The exact number depends on the layout, so it is only bounded here. check_file then gets the
  // reported count together with the file.
  EXPECT_GT(r->pages, 3u);
  auto file = dir / "long.pdf";
  std::ofstream(file, std::ios::binary) << r->bytes;
  oracle_checks::check_file(file, r->pages);
}

TEST_F(ExportPdf, ReadOnlySessionDisablesIt) {
  session.reset();
  auto ro = Session::open_read_only(dir, 1);
  ASSERT_TRUE(ro);
  session.emplace(std::move(*ro));
  auto r = run(params({{"path", "notes/a.md"}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "disabled");
}

}  // namespace
