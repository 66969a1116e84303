// A real vault in a fresh temporary folder, a session opened on it and the
// registry of every command, for the tests of the file, folder, bookmark,
// attachment, property and daily-note commands.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "commands/toolkit.hpp"
#include "engine/commands/registration.hpp"
#include "engine/registry.hpp"
#include "engine/vault/session.hpp"
#include "json/json.hpp"

namespace vt_test {

namespace fs = std::filesystem;
using Session = engine::vault::session::Session;

class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vt-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    ASSERT_TRUE(engine::commands::register_all(registry).has_value());
  }
  void TearDown() override {
    session.reset();
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }

  void write(std::string_view rel, std::string_view bytes) {
    const fs::path p = root / fs::path(std::string(rel));
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
  }
  std::string read(std::string_view rel) const {
    std::ifstream in(root / fs::path(std::string(rel)), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(std::string_view rel) const { return fs::exists(fs::symlink_status(root / fs::path(std::string(rel)))); }

  // Opens (or reopens) the session read-write with `config`.
  Session& open(engine::prefs::config::SessionConfig config = {}) {
    session.reset();
    auto s = Session::open_with(root, std::move(config), 1);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
    session.emplace(std::move(*s));
    return *session;
  }
  Session& open_read_only() {
    session.reset();
    auto s = Session::open_read_only(root, 1);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
    session.emplace(std::move(*s));
    return *session;
  }

  std::expected<json::Value, engine::error::Error> run(std::string_view id, const json::Value& params) {
    return registry.run(*session, id, params);
  }
  // The result of a command that must succeed.
  json::Value ok(std::string_view id, const json::Value& params) {
    auto r = run(id, params);
    EXPECT_TRUE(r.has_value()) << id << ": " << (r ? "" : r.error().message());
    return r ? *r : json::Value();
  }
  // The handler's failure (code and message) of a command that must fail in
  // its handler.
  engine::error::CommandError fails(std::string_view id, const json::Value& params) {
    auto r = run(id, params);
    EXPECT_FALSE(r.has_value()) << id << " succeeded: " << (r ? r->dump() : "");
    if (r) return {};
    EXPECT_EQ(r.error().kind, engine::error::Kind::CommandFailed) << r.error().message();
    return r.error().error;
  }

  fs::path root;
  std::optional<Session> session;
  engine::registry::Registry<Session> registry;
};

}  // namespace vt_test
