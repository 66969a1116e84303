// Input lines of the MCP server on arbitrary bytes, against a small vault:
// no crash, no hang, and every reply is one line of valid JSON.
//
// The input is split at line feeds and each piece is answered as the read
// loop answers a line. The server may write and delete, but its session is
// read-only, so every tool runs up to the gate's last check and the vault
// never changes between runs.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "engine/commands/registration.hpp"
#include "json/json.hpp"
#include "mcp/protocol/loop.hpp"
#include "mcp/protocol/server.hpp"

namespace {

namespace fs = std::filesystem;
using mcp::protocol::server::Registry;
using mcp::protocol::server::Server;
using mcp::protocol::server::Session;

void check(bool ok) {
  if (!ok) std::abort();
}

void put(const fs::path& root, const char* rel, const char* text) {
  fs::create_directories((root / rel).parent_path());
  std::ofstream(root / rel, std::ios::binary) << text;
}

// Removed at exit, after the server that reads it.
struct Folder {
  fs::path root = fs::temp_directory_path() / ("vt-mcp-fuzz-" + std::to_string(::getpid()));
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Server& server() {
  static Folder folder;
  static std::unique_ptr<Server> made = [] {
    const fs::path& root = folder.root;
    fs::remove_all(root);
    put(root, "Inbox.md", "---\ntitle: Inbox\ntags: [a, b]\n---\n# Inbox\n[[Notes/one]] #todo\n");
    put(root, "Notes/one.md", "# One\n## Tasks\n- [ ] x\n");
    put(root, "Templates/day.md", "# {{date}}\n");
    auto session = Session::open_read_only(root, 1);
    check(session.has_value());
    Registry registry;
    check(engine::commands::register_all(registry).has_value());
    return std::make_unique<Server>(std::move(*session), std::move(registry), mcp::Options{true, true, false},
                                    root.string());
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Server& s = server();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const std::size_t nl = input.find('\n');
    const std::size_t take = nl == std::string_view::npos ? input.size() : nl + 1;
    if (auto reply = mcp::protocol::loop::answer_line(s, input.substr(0, take))) {
      check(reply->find('\n') == std::string::npos);
      check(json::parse_huge_numbers(*reply, 1024).has_value());
    }
    input.remove_prefix(take);
  }
  return 0;
}
