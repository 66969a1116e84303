#include <gtest/gtest.h>

#include "engine/error.hpp"

using engine::error::CommandError;
using engine::error::Error;

TEST(EngineError, CodesAndMessages) {
  struct Case {
    Error error;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {Error::invalid_id("A", "id may only use [a-z0-9._-]"), "invalid_id",
       "invalid command id `A`: id may only use [a-z0-9._-]"},
      {Error::duplicate("search"), "duplicate", "command `search` is already registered"},
      {Error::registry_full(10000), "duplicate", "command registry is full (10000 commands)"},
      {Error::plugin_prefix("x.y", "p."), "invalid_plugin_id", "plugin command `x.y` escapes the required prefix `p.`"},
      {Error::invalid_plugin_id("Bad"), "invalid_plugin_id", "invalid plugin id `Bad`"},
      {Error::unknown_command("nope"), "unknown_command", "unknown command `nope`"},
      {Error::disabled("folder.create"), "disabled", "command `folder.create` is disabled"},
      {Error::invalid_params("note.read", "missing required parameter `path`"), "invalid_params",
       "invalid params for `note.read`: missing required parameter `path`"},
      {Error::params_too_large("x", 4194305, 4194304), "params_too_large",
       "params for `x` are at least 4194305 bytes, the cap is 4194304"},
      {Error::panicked("x"), "panicked", "command `x` panicked"},
      {Error::command_failed("note.read", CommandError::make("not_found", "`a.md` does not exist")),
       "command_failed", "command `note.read` failed: not_found: `a.md` does not exist"},
      {Error::invalid_path("../a"), "invalid_path", "invalid note path `../a`"},
      {Error::reserved(".vellumtide/x"), "reserved", "`.vellumtide/x` is a reserved path"},
      {Error::not_found("a.md"), "not_found", "a.md"},
      {Error::exists("a.md"), "exists", "a.md already exists"},
      {Error::read_only(), "read_only", "the session is read-only"},
      {Error::dirty("a.md"), "dirty", "`a.md` has unsaved changes"},
      {Error::no_buffer("a.md"), "not_found", "no open buffer for `a.md`"},
      {Error::buffer_too_large("a.md", 52428801, 52428800), "too_large",
       "buffer `a.md` is 52428801 bytes, over the 52428800 byte cap"},
      {Error::invalid_range("1..0"), "invalid_path", "invalid byte range: 1..0"},
      {Error::vault("locked"), "vault_error", "vault: locked"},
      {Error::index("bad"), "index_error", "index: bad"},
      {Error::rename_incomplete({"a.md", "b\"c.md"}), "rename_incomplete",
       "rename aborted, [\"a.md\", \"b\\\"c.md\"] could not be rewritten"},
      {Error::indexing(3, 10), "indexing",
       "still indexing the vault (3 of 10 notes read); try again when it finishes"},
      {Error::config("invalid date: x"), "config", "invalid configuration: invalid date: x"},
      {Error::invalid_query("q"), "invalid_query", "invalid search query: q"},
      {Error::attachment_too_large(5, 4), "attachment_too_large", "attachment too large: at least 5 bytes, the cap is 4"},
      {Error::unsupported_attachment("exe"), "unsupported_attachment_type", "unsupported attachment type: exe"},
      {Error::invalid_base64("m"), "invalid_base64", "invalid base64: m"},
      {Error::settings("m"), "settings", "settings: m"},
      {Error::plugin("m"), "plugin_error", "plugin: m"},
      {Error::control("m"), "control", "control channel: m"},
      {Error::chat("m"), "chat", "chat: m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code) << c.message;
    EXPECT_EQ(c.error.message(), c.message);
    auto ce = engine::commands::command_error(c.error);
    EXPECT_EQ(ce.code, c.code);
    EXPECT_EQ(ce.message, c.message);
  }
}

TEST(EngineError, CommandErrorDisplay) {
  EXPECT_EQ(CommandError::make("invalid_params", "`path` must be a string").display(),
            "invalid_params: `path` must be a string");
}

#include "convert.hpp"

TEST(EngineError, FromComponents) {
  using engine::error::from_templates;
  using engine::error::from_vault;
  auto code_and_message = [](const Error& e) { return std::string(e.code()) + " | " + e.message(); };
  EXPECT_EQ(code_and_message(from_vault(vault::Error::outside("../x"))), "invalid_path | invalid note path `../x`");
  EXPECT_EQ(code_and_message(from_vault(vault::Error::reserved(".obsidian/a"))),
            "reserved | `.obsidian/a` is a reserved path");
  EXPECT_EQ(code_and_message(from_vault(vault::Error::read_only())), "read_only | the session is read-only");
  EXPECT_EQ(code_and_message(from_vault(vault::Error::exists("b.md"))), "exists | b.md already exists");
  auto locked = vault::Error::locked(42);
  EXPECT_EQ(code_and_message(from_vault(locked)), "vault_error | vault: " + locked.message());
  EXPECT_EQ(code_and_message(from_templates(templates::error::Error::invalid_date("2026-02-30"))),
            "config | invalid configuration: invalid date: 2026-02-30");
  EXPECT_EQ(code_and_message(from_templates(templates::error::Error::invalid_path("a/../b"))),
            "invalid_path | invalid note path `a/../b`");
  EXPECT_EQ(code_and_message(engine::error::from_index(vt::index::error::Error::not_indexed("x/a.md"))),
            "not_found | x/a.md");
}
