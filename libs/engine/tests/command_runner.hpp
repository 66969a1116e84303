// Runs commands through a registry filled by `register_all`, as the front
// ends do.
#pragma once

#include <gtest/gtest.h>

#include "engine/commands/registration.hpp"
#include "json/json.hpp"

namespace fixture {

struct Runner {
  explicit Runner(engine::vault::session::Session& s) : session(s) {
    EXPECT_TRUE(engine::commands::register_all(registry).has_value());
  }
  json::Value ok(std::string_view id, json::Value params = json::Value::object()) {
    auto r = registry.run(session, id, params);
    EXPECT_TRUE(r.has_value()) << id << ": " << (r ? "" : r.error().message());
    return r ? *r : json::Value();
  }
  // The handler's own failure (code, message) inside `command_failed`.
  engine::error::CommandError failed(std::string_view id, json::Value params) {
    auto r = registry.run(session, id, params);
    EXPECT_FALSE(r.has_value()) << id << " gave " << (r ? r->dump() : "");
    if (r) return {};
    EXPECT_EQ(r.error().code(), "command_failed") << r.error().message();
    return r.error().error;
  }
  engine::vault::session::Session& session;
  engine::registry::Registry<engine::vault::session::Session> registry;
};

}  // namespace fixture
