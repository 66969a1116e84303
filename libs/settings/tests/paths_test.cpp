/*
 * Checks how the settings folder is chosen, mostly with probes built by hand so that the real
 * environment has no say. One table runs `resolve` through its rules, the portable marker is
 * tested on disk in a temporary folder, and the last test sets real environment variables to
 * exercise `default_probe`.
 */
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "settings/paths.hpp"
#include "settings/store.hpp"
#include "test_settings.hpp"

namespace {

using namespace quarn_settings::paths;

Probe probe_with(std::map<std::string, std::string> env, std::optional<std::filesystem::path> exe,
                 std::optional<std::filesystem::path> config) {
  Probe p;
  p.executable_dir = std::move(exe);
  p.config_dir = std::move(config);
  // The map is captured by copy because the probe outlives this call. An empty value is returned
  // as an empty string, not nullopt, which keeps the isolated case apart from an unset variable.
  p.env = [env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  return p;
}

TEST(Paths, EnvironmentVariableName) {
  EXPECT_EQ(env_var_name("vellumtide"), "VELLUMTIDE_CONFIG_DIR");
  EXPECT_EQ(env_var_name("my-app 2"), "MY_APP_2_CONFIG_DIR");
  EXPECT_EQ(env_var_name("café"), "CAF__CONFIG_DIR");
  // Two characters of three bytes each give two underscores, and the suffix brings the third.
  EXPECT_EQ(env_var_name("日本"), "___CONFIG_DIR");
}

TEST(Paths, RulesInOrder) {
  settings_test::TempDir dir;
  auto exe = dir.path() / "bin";
  std::filesystem::create_directories(exe);
  const auto layout = quarn_settings::store::portable_layout();
  const std::string var = "VELLUMTIDE_CONFIG_DIR";

  // Early rows leave inputs for lower rules in place to prove the order: the first has an empty
  // variable and a platform folder, yet the given folder wins.
  struct Case {
    const char* name;
    FolderChoice choice;
    Probe probe;
    RuleKind rule;
    std::optional<std::filesystem::path> folder;
    std::string display;
  } cases[] = {
      {"given folder beats an empty variable", FolderChoice::folder("/x/y"), probe_with({{var, ""}}, exe, "/cfg"),
       RuleKind::Override, "/x/y", "override"},
      {"in memory", FolderChoice::in_memory(), probe_with({{var, "/e"}}, exe, "/cfg"), RuleKind::InMemory,
       std::nullopt, "in memory only"},
      {"variable set", FolderChoice::automatic(), probe_with({{var, "/e"}}, exe, "/cfg"), RuleKind::EnvVar, "/e",
       "environment variable VELLUMTIDE_CONFIG_DIR"},
      {"variable empty", FolderChoice::automatic(), probe_with({{var, ""}}, exe, "/cfg"), RuleKind::Isolated,
       std::nullopt, "VELLUMTIDE_CONFIG_DIR is empty: isolated, nothing read or written"},
      {"platform default", FolderChoice::automatic(), probe_with({}, exe, "/cfg"), RuleKind::PlatformDefault,
       "/cfg/vellumtide", "platform default"},
      {"fallback", FolderChoice::automatic(), probe_with({}, std::nullopt, std::nullopt), RuleKind::Fallback,
       std::filesystem::path(".") / "vellumtide", "fallback to current directory"},
  };
  for (const auto& c : cases) {
    Location loc = resolve("vellumtide", layout, c.choice, c.probe);
    EXPECT_EQ(loc.rule.kind, c.rule) << c.name;
    EXPECT_EQ(loc.folder, c.folder) << c.name;
    EXPECT_EQ(loc.rule.display(), c.display) << c.name;
  }

  // A folder named `portable` is no marker; a regular file is.
  std::filesystem::create_directories(exe / "portable");
  EXPECT_EQ(resolve("vellumtide", layout, FolderChoice::automatic(), probe_with({}, exe, "/cfg")).rule.kind,
            RuleKind::PlatformDefault);
  std::filesystem::remove(exe / "portable");
  settings_test::write_file(exe / "portable", "");
  Location portable = resolve("vellumtide", layout, FolderChoice::automatic(), probe_with({}, exe, "/cfg"));
  EXPECT_EQ(portable.rule.kind, RuleKind::Portable);
  // The portable folder sits beside the marker, in the executable's folder, and wins over the
  // platform folder `/cfg`.
  EXPECT_EQ(portable.folder, exe / "config");
  EXPECT_EQ(portable.rule.display(), "portable marker");
}

TEST(Paths, DefaultProbeIgnoresARelativeXdgFolder) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // Copies are needed because `setenv` can invalidate what `getenv` returned; the old pointers
  // serve below only to tell a set variable from an unset one.
  std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_CONFIG_HOME is passed over, so the folder comes from HOME.
  Probe p = Probe::default_probe();
  EXPECT_EQ(p.config_dir, std::filesystem::path("/home/someone/.config"));
  ::setenv("XDG_CONFIG_HOME", "/abs/cfg", 1);
  EXPECT_EQ(Probe::default_probe().config_dir, std::filesystem::path("/abs/cfg"));
  EXPECT_TRUE(Probe::default_probe().executable_dir.has_value());
  // Both variables belong to the whole process, so they are put back for tests that run later.
  old_xdg ? ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
  old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
