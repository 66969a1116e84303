/*
 * Pins what callers can observe of an engine error: its code, its message and its display text.
 * The first tests build errors directly through the factory functions and compare them with tables
 * of expected strings. The later ones start from errors of the vault, template and index
 * components and check what the conversion functions make of them, including whether "missing"
 * survives. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "engine/error.hpp"

using engine::error::CommandError;
using engine::error::Error;

// Callers branch on codes (the CLI's exit code, MCP results), so every kind's
// code is pinned; messages are pinned once per distinct format.
TEST(EngineError, EveryKindHasItsCode) {
  // The mapping is many to one, so a code alone doesn't identify the factory that built the error:
  // registry_full shares "duplicate", plugin_prefix shares "invalid_plugin_id", no_buffer shares
  // "not_found" and invalid_range reports "invalid_path". The table is written by hand, so a new
  // kind needs its own row.
  const std::pair<Error, const char*> cases[] = {
      {Error::invalid_id("A", "p"), "invalid_id"},
      {Error::duplicate("s"), "duplicate"},
      {Error::registry_full(1), "duplicate"},
      {Error::plugin_prefix("x.y", "p."), "invalid_plugin_id"},
      {Error::invalid_plugin_id("B"), "invalid_plugin_id"},
      {Error::unknown_command("n"), "unknown_command"},
      {Error::disabled("f"), "disabled"},
      {Error::invalid_params("n", "m"), "invalid_params"},
      {Error::params_too_large("x", 2, 1), "params_too_large"},
      {Error::panicked("x"), "panicked"},
      {Error::command_failed("n", CommandError::make("not_found", "m")), "command_failed"},
      {Error::invalid_path("p"), "invalid_path"},
      {Error::reserved("p"), "reserved"},
      {Error::not_found("m"), "not_found"},
      {Error::exists("p"), "exists"},
      {Error::read_only(), "read_only"},
      {Error::dirty("p"), "dirty"},
      {Error::no_buffer("p"), "not_found"},
      {Error::buffer_too_large("p", 2, 1), "too_large"},
      {Error::invalid_range("r"), "invalid_path"},
      {Error::vault("m"), "vault_error"},
      {Error::index("m"), "index_error"},
      {Error::rename_incomplete({"a.md"}), "rename_incomplete"},
      {Error::indexing(1, 2), "indexing"},
      {Error::config("m"), "config"},
      {Error::invalid_query("q"), "invalid_query"},
      {Error::attachment_too_large(2, 1), "attachment_too_large"},
      {Error::unsupported_attachment("m"), "unsupported_attachment_type"},
      {Error::invalid_base64("m"), "invalid_base64"},
      {Error::settings("m"), "settings"},
      {Error::plugin("m"), "plugin_error"},
      {Error::control("m"), "control"},
      {Error::chat("m"), "chat"},
      {Error::conflict("p"), "conflict"},
  };
  for (const auto& [error, code] : cases) {
    EXPECT_EQ(error.code(), code) << error.message();
    // The handler form keeps both.
    auto ce = engine::commands::command_error(error);
    // For the command_failed row this means that the outer code is kept. The nested "not_found"
    // doesn't replace it.
    EXPECT_EQ(ce.code, code);
    EXPECT_EQ(ce.message, error.message());
  }
}

TEST(EngineError, OneMessagePerFormat) {
  // Failed commands nest the inner error as code and message, while not_found passes its text
  // through bare. The list of rename_incomplete is printed with each path quoted and inner quotes
  // escaped, so b"c.md appears as "b\"c.md".
  const std::pair<Error, const char*> cases[] = {
      {Error::invalid_id("A", "id may only use [a-z0-9._-]"), "invalid command id `A`: id may only use [a-z0-9._-]"},
      {Error::params_too_large("x", 4194305, 4194304), "params for `x` are at least 4194305 bytes, the cap is 4194304"},
      {Error::command_failed("note.read", CommandError::make("not_found", "`a.md` does not exist")),
       "command `note.read` failed: not_found: `a.md` does not exist"},
      {Error::not_found("a.md"), "a.md"},
      {Error::vault("locked"), "vault: locked"},
      {Error::rename_incomplete({"a.md", "b\"c.md"}), "rename aborted, [\"a.md\", \"b\\\"c.md\"] could not be rewritten"},
      {Error::indexing(3, 10), "still indexing the vault (3 of 10 notes read); try again when it finishes"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(error.message(), message);
}

TEST(EngineError, CommandErrorDisplay) {
  EXPECT_EQ(CommandError::make("invalid_params", "`path` must be a string").display(),
            "invalid_params: `path` must be a string");
}

#include <cerrno>

#include "convert.hpp"

namespace {
// Asks the converted error rather than the vault one, so that the same input can be checked on
// both sides of the conversion.
bool from_vault_missing(const vault::Error& e) { return engine::error::from_vault(e).is_missing(); }
}  // namespace

TEST(EngineError, FromComponents) {
  using engine::error::from_templates;
  using engine::error::from_vault;
  // Joins code and message so that one comparison pins both.
  auto code_and_message = [](const Error& e) { return std::string(e.code()) + " | " + e.message(); };
  EXPECT_EQ(code_and_message(from_vault(vault::Error::outside("../x"))), "invalid_path | invalid note path `../x`");
  EXPECT_EQ(code_and_message(from_vault(vault::Error::reserved(".obsidian/a"))),
            "reserved | `.obsidian/a` is a reserved path");
  EXPECT_EQ(code_and_message(from_vault(vault::Error::read_only())), "read_only | the session is read-only");
  EXPECT_EQ(code_and_message(from_vault(vault::Error::exists("b.md"))), "exists | b.md already exists");
  auto locked = vault::Error::locked(42);
  // The expected text is built from the vault error's own message, so only the code and the
  // "vault: " prefix are pinned here. Unlike the four cases above, a lock has no engine code of
  // its own.
  EXPECT_EQ(code_and_message(from_vault(locked)), "vault_error | vault: " + locked.message());
  // Template errors split by cause: a bad date counts as configuration, while a bad path gets the
  // same code and wording as a vault path outside the root.
  EXPECT_EQ(code_and_message(from_templates(templates::error::Error::invalid_date("2026-02-30"))),
            "config | invalid configuration: invalid date: 2026-02-30");
  EXPECT_EQ(code_and_message(from_templates(templates::error::Error::invalid_path("a/../b"))),
            "invalid_path | invalid note path `a/../b`");
  EXPECT_EQ(code_and_message(engine::error::from_index(vt::index::error::Error::not_indexed("x/a.md"))),
            "not_found | x/a.md");
}

TEST(EngineError, AMissingFileStaysMissingThroughTheConversion) {
  // ENOENT means that the name doesn't exist, ENOTDIR that a parent in the path isn't a directory.
  // Either way there is no file at that path, so both count as missing.
  for (int errnum : {ENOENT, ENOTDIR}) {
    auto e = vault::io("stat", "/v/a.md", errnum);
    EXPECT_TRUE(e.is_missing());
    EXPECT_TRUE(from_vault_missing(e));
  }
  // With EACCES or EISDIR the path may well hold something, so treating these as missing would
  // mislead a caller.
  for (int errnum : {EACCES, EISDIR}) EXPECT_FALSE(vault::io("read", "/v/a.md", errnum).is_missing());
  EXPECT_FALSE(vault::Error::outside("../x").is_missing());
  EXPECT_TRUE(Error::not_found("a.md").is_missing());
  EXPECT_FALSE(Error::vault("locked").is_missing());
}
