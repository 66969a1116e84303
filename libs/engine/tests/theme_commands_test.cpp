// The theme commands through the registry on a real session.
#include <gtest/gtest.h>

#include "commands/toolkit.hpp"
#include "engine/commands/registration.hpp"
#include "vault_fixture.hpp"

namespace {

// Gives each test a fresh vault, a writable session and a registry with all commands registered.
class ThemeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine::commands::register_all(registry));
    session.emplace(vault.open());
  }
  // Returns the result as JSON text, or a failure as its code, a colon and the message, so both
  // can be compared as strings.
  std::string run(std::string_view id, const json::Value& params = json::Value::object()) {
    return fixture::outcome(registry, *session, id, params);
  }
  json::Value get() { return *json::parse(run("theme.get"), 16); }

  // Declared before the session so that it is destroyed after it, and the folder outlives the
  // session using it.
  fixture::TempVault vault;
  // Optional so that it can be opened in SetUp and replaced by a read-only session later.
  std::optional<engine::vault::session::Session> session;
  engine::registry::Registry<engine::vault::session::Session> registry;
};

TEST_F(ThemeCommands, ListGetSet) {
  EXPECT_EQ(run("theme.list"),
            R"({"count":8,"themes":["dark","light","catppuccin-mocha","catppuccin-latte","catppuccin-frappe",)"
            R"("catppuccin-macchiato","solarized-dark","solarized-light"]})");
  // The default theme is a known one, so asking for it must not add a problem.
  auto problems = session->problems.size();
  EXPECT_EQ(get()["name"], "Catppuccin Mocha");
  EXPECT_EQ(get()["variant"], "dark");
  EXPECT_EQ(session->problems.size(), problems);

  EXPECT_EQ(run("theme.set", {{"id", "solarized-light"}}), R"({"theme":"solarized-light"})");
  EXPECT_EQ(get()["id"], "solarized-light");
  // Ids are matched exactly, with no change of case and no trimming.
  for (auto bad : {"Solarized-Light", " dark", ""}) {
    EXPECT_EQ(run("theme.set", {{"id", bad}}), fmt::format("not_found: `{}` is not a built-in theme", bad));
  }
  // The choice lives in the session's configuration; no config file has been written at this
  // point.
  EXPECT_EQ(session->config.theme, "solarized-light");
  EXPECT_FALSE(vault.exists(".vellumtide/config.json"));

  ASSERT_TRUE(run("theme.set", {{"id", "dark"}}).starts_with("{"));
  std::string dark = run("theme.get");
  EXPECT_NE(dark.find(R"("highlight":"#f9e2af33")"), std::string::npos);
  EXPECT_NE(dark.find(R"("on_accent":"#ffffff")"), std::string::npos);
  EXPECT_NE(dark.find(R"("radii":{"medium":12.0,"small":8.0})"), std::string::npos) << dark;
  EXPECT_NE(dark.find(R"("mono":"JetBrains Mono")"), std::string::npos);
  EXPECT_EQ(dark.find("syntax"), std::string::npos);
  EXPECT_EQ(get()["callouts"].size(), 13u);
}

TEST_F(ThemeCommands, UnknownConfiguredIdFallsBackOnce) {
  // Differs from a built-in id only by its capital letter, which is enough to make it unknown.
  session->config.theme = "Dark";
  auto before = session->problems.size();
  EXPECT_EQ(get()["id"], "dark");
  // Asking twice shows that the fallback is reported once, not on each call. The configured value
  // is also left as the user wrote it.
  EXPECT_EQ(get()["id"], "dark");
  ASSERT_EQ(session->problems.size(), before + 1);
  EXPECT_EQ(session->problems.back(), "theme `Dark` is not a built-in theme; falling back to `dark`");
  EXPECT_EQ(session->config.theme, "Dark");
}

TEST_F(ThemeCommands, ReadOnlySessions) {
  // Closes the writable session before the same vault is opened again.
  session.reset();
  session.emplace(vault.open_read_only());
  EXPECT_EQ(get()["id"], "catppuccin-mocha");
  EXPECT_TRUE(run("theme.list").starts_with("{"));
  EXPECT_TRUE(run("theme.set", {{"id", "dark"}}).starts_with("disabled:"));
}

}  // namespace
