// A throw-away vault and an MCP server over it, for tests that feed lines
// to `handle_line` and read the replies.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/commands/registration.hpp"
#include "json/json.hpp"
#include "mcp/protocol/server.hpp"

namespace mcp_test {

namespace fs = std::filesystem;
using mcp::protocol::server::Registry;
using mcp::protocol::server::Server;
using mcp::protocol::server::Session;

inline fs::path fresh_dir(const std::string& name) {
  static int counter = 0;
  fs::path dir = fs::temp_directory_path() /
                 ("vt-mcp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline void put(const fs::path& root, const std::string& rel, const std::string& text) {
  fs::create_directories((root / rel).parent_path());
  std::ofstream(root / rel, std::ios::binary) << text;
}

inline std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Vault {
  fs::path root;
  explicit Vault(const std::string& name, const std::map<std::string, std::string>& files = {})
      : root(fresh_dir(name)) {
    for (const auto& [rel, text] : files) put(root, rel, text);
  }
  ~Vault() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// `extra` adds commands to the registry before the server gets it.
inline std::unique_ptr<Server> make_server(const fs::path& root, mcp::Options options,
                                           void (*extra)(Registry&) = nullptr,
                                           std::optional<bool> writable_session = std::nullopt) {
  // Read-write (taking the vault's lock) only when the server may write,
  // unless the test asks otherwise.
  auto session = writable_session.value_or(options.write)
                     ? Session::open_with(root, engine::prefs::config::SessionConfig::make_default(), 1)
                     : Session::open_read_only(root, 1);
  if (!session) {
    ADD_FAILURE() << "open: " << session.error().message();
    return nullptr;
  }
  Registry registry;
  if (auto r = engine::commands::register_all(registry); !r) ADD_FAILURE() << r.error().message();
  if (extra) extra(registry);
  return std::make_unique<Server>(std::move(*session), std::move(registry), options, root.string());
}

// The reply value to one line, or null when there was none.
inline json::Value ask(Server& server, const std::string& line) {
  auto reply = server.handle_line(line);
  if (!reply) return nullptr;
  auto parsed = json::parse(*reply, 512);
  EXPECT_TRUE(parsed.has_value()) << *reply;
  return parsed ? *parsed : json::Value();
}

inline std::string request(const std::string& method, const json::Value& params, int id = 1) {
  json::Value v = json::Value::object();
  v["jsonrpc"] = "2.0";
  v["id"] = id;
  v["method"] = method;
  if (!params.is_null()) v["params"] = params;
  return v.dump();
}

// The `result` of a tools/call: {"content","isError","structuredContent"}.
inline json::Value call_tool(Server& server, const std::string& name, const json::Value& arguments) {
  json::Value params = json::Value::object();
  params["name"] = name;
  if (!arguments.is_null()) params["arguments"] = arguments;
  json::Value reply = ask(server, request("tools/call", params));
  EXPECT_TRUE(reply.contains("result")) << reply.dump();
  return reply.value("result", json::Value());
}

// The structured content of a successful tool call.
inline json::Value tool_ok(Server& server, const std::string& name, const json::Value& arguments) {
  json::Value result = call_tool(server, name, arguments);
  EXPECT_EQ(result.value("isError", true), false) << result.dump();
  return result.value("structuredContent", json::Value());
}

// {"code","message"} of a failed tool call.
inline json::Value tool_err(Server& server, const std::string& name, const json::Value& arguments) {
  json::Value result = call_tool(server, name, arguments);
  EXPECT_EQ(result.value("isError", false), true) << result.dump();
  return result.value("structuredContent", json::Value()).value("error", json::Value());
}

}  // namespace mcp_test
