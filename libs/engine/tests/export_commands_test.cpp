// The export and math commands run through the registry on a real vault.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "builtin/export_commands.hpp"
#include "commands/toolkit.hpp"
#include "engine/commands/registration.hpp"

namespace fs = std::filesystem;
using engine::vault::session::Session;

namespace {

// Gives each test its own folder, a read-write session on it and a registry holding the registered
// commands, so files written by one test can't be seen by another.
class ExportCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal. Afterwards it holds the real folder name.
    char tmpl[] = "/tmp/vt-export-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    auto opened = Session::open_with(dir, {}, 1);
    ASSERT_TRUE(opened) << opened.error().message();
    session.emplace(std::move(*opened));
    ASSERT_TRUE(engine::commands::register_all(registry));
  }
  void TearDown() override {
    // The session goes first, so that it never outlives the folder it works on.
    session.reset();
    fs::remove_all(dir);
  }

  // Flattens both outcomes into one string: compact JSON on success, "code: message" on failure. A
  // failure inside the handler therefore reads "command_failed: command `x` failed: inner code:
  // inner message", while one raised before the handler has no such wrapper.
  std::string run(std::string_view id, const json::Value& params) {
    auto r = registry.run(*session, id, params);
    if (!r) return std::string(r.error().code()) + ": " + r.error().message();
    return *json::write_compact(*r);
  }
  std::string read(const std::string& rel) {
    std::ifstream in(dir / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir;
  std::optional<Session> session;
  engine::registry::Registry<Session> registry;
};

json::Value svg_params(std::string out, std::string svg) {
  json::Value p = json::Value::object();
  p["out"] = std::move(out);
  p["svg"] = std::move(svg);
  return p;
}

}  // namespace

TEST_F(ExportCommands, WhiteboardSvgIsWrittenOnceAndNeverOverwritten) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";
  // The count is the length of the markup in bytes, 46 here. The boards folder doesn't exist yet,
  // so the export also has to create it.
  EXPECT_EQ(run("file.export_whiteboard_svg", svg_params("boards/b.svg", svg)), R"({"bytes":46,"path":"boards/b.svg"})");
  EXPECT_EQ(read("boards/b.svg"), svg);
  EXPECT_EQ(run("file.export_whiteboard_svg", svg_params("boards/b.svg", "<svg/>")),
            "command_failed: command `file.export_whiteboard_svg` failed: vault_error: vault: `boards/b.svg` already "
            "exists; refusing to overwrite");
  // Reading the file again proves that the refused second export left the first content whole.
  EXPECT_EQ(read("boards/b.svg"), svg);
  // Any name is fine; no .svg ending is required.
  EXPECT_EQ(run("file.export_whiteboard_svg", svg_params("plain", "<svg/>")), R"({"bytes":6,"path":"plain"})");
}

TEST_F(ExportCommands, WhiteboardSvgRefusals) {
  // The cases fall into three groups: paths refused for their shape, paths that pass that check
  // but are refused by the vault, and markup refused for its content. ONLOAD with spaces around
  // the equals sign and JavaScript in mixed case show that matching ignores case and spacing.
  struct Case {
    const char* out;
    const char* svg;
    const char* error;
  } cases[] = {
      {"", "<svg/>", "invalid_params: `out` is empty"},
      {"/etc/x.svg", "<svg/>", "invalid_params: `out` must be a vault-relative path, got `/etc/x.svg`"},
      {"\\x.svg", "<svg/>", "invalid_params: `out` must be a vault-relative path, got `\\x.svg`"},
      {"C:x.svg", "<svg/>", "invalid_params: `out` must be a vault-relative path, got `C:x.svg`"},
      {".vellumtide/x.svg", "<svg/>", "vault_error: vault: "},
      {"../x.svg", "<svg/>", "vault_error: vault: "},
      {"a.svg", "<svg><script>alert(1)</script></svg>", "invalid_params: `svg` holds script-capable content"},
      {"a.svg", "<svg><foreignObject/></svg>", "invalid_params: `svg` holds script-capable content"},
      {"a.svg", "<svg ONLOAD = \"x()\"/>", "invalid_params: `svg` holds script-capable content"},
      {"a.svg", "<svg><a href=\"JavaScript:x()\"/></svg>", "invalid_params: `svg` holds script-capable content"},
  };
  for (const auto& c : cases) {
    std::string got = run("file.export_whiteboard_svg", svg_params(c.out, c.svg));
    std::string want = std::string("command_failed: command `file.export_whiteboard_svg` failed: ") + c.error;
    // Only the start is compared, because the two vault refusals are pinned no further than their
    // prefix.
    EXPECT_TRUE(got.starts_with(want)) << got;
  }
  // A refusal must come before anything reaches the disk.
  EXPECT_FALSE(fs::exists(dir / "a.svg"));
  EXPECT_FALSE(fs::exists(dir / ".vellumtide/x.svg"));
}

TEST(ActiveContent, OnlyWhatCanRunIsRefused) {
  using engine::builtin::export_commands::holds_active_content;
  // Words such as "only" and "onions" begin with "on" but are plain text, not event attributes.
  EXPECT_FALSE(holds_active_content(R"(<svg><text font-size="3">only text; onions</text></svg>)"));
  EXPECT_FALSE(holds_active_content(R"(<svg><path d="M 0 0" stroke="currentColor"/></svg>)"));
  // Here onload stands inside a quoted value, so it is data and not an attribute. The scan has to
  // follow quotes to tell the two apart.
  EXPECT_FALSE(holds_active_content(R"(<svg data-x="a onload=b"/>)"));
  // A newline separates attributes just as a space does, and single quotes count like double ones.
  EXPECT_TRUE(holds_active_content("<svg\nonclick='x'/>"));
}

TEST_F(ExportCommands, ReadOnlySessionDisablesTheExport) {
  // The read-write session is closed before the same folder is opened again.
  session.reset();
  auto ro = Session::open_read_only(dir, 1);
  ASSERT_TRUE(ro);
  session.emplace(std::move(*ro));
  EXPECT_EQ(run("file.export_whiteboard_svg", svg_params("b.svg", "<svg/>")),
            "disabled: command `file.export_whiteboard_svg` is disabled");
}

TEST_F(ExportCommands, MathRender) {
  json::Value p = json::Value::object();
  p["src"] = "x^2";
  std::string ok = run("math.render", p);
  EXPECT_TRUE(ok.starts_with(R"({"depth":)")) << ok;
  EXPECT_NE(ok.find(R"("items":[)"), std::string::npos);
  // The source is still valid, so the type of `size` is the only thing wrong. It is reported
  // without the command_failed wrapper, unlike the malformed formula below.
  p["size"] = "big";
  EXPECT_EQ(run("math.render", p), "invalid_params: invalid params for `math.render`: parameter `size` must be number, found string");
  json::Value bad = json::Value::object();
  // \frac takes two arguments and gets one, so the parameters have the right types and the failure
  // comes from the handler.
  bad["src"] = "\\frac{1}";
  EXPECT_TRUE(run("math.render", bad).starts_with("command_failed: command `math.render` failed: ")) << run("math.render", bad);
}
