// One open control channel to the desktop application running on a vault:
// a loopback TCP connection carrying one JSON line per request and per
// reply. The application is trusted only when its control file belongs to
// this user and is not writable by group or others, and its process belongs
// to this user; otherwise there counts to be no running application.
//
// Bounds: the connect waits at most 500 ms, each send and receive at most
// 30 s; a reply may hold at most kReplyCap bytes. One call at a time; the
// connection closes when the client is dropped. Failures are `control`
// engine errors, except errors the application reports (`command_failed`
// for the command "control").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error.hpp"
#include "json/json.hpp"

namespace engine::control::client {

// Room for a note at the 64 MiB limit escaped in a reply, and more.
inline constexpr std::size_t kReplyCap = 136314880;
inline constexpr std::size_t kChunk = 8192;

class ControlClient {
 public:
  // `vault` is the vault folder as the user gave it (raw bytes).
  static std::expected<ControlClient, error::Error> connect(const std::string& vault);

  ControlClient(ControlClient&& other) noexcept;
  ControlClient& operator=(ControlClient&& other) noexcept;
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;
  ~ControlClient();

  // Sends `method` with `params` (absent: null) and returns the reply's
  // result (null when absent).
  std::expected<json::Value, error::Error> call(std::string_view method, std::optional<json::Value> params);
  // Runs an engine command in the application.
  std::expected<json::Value, error::Error> run(std::string_view id, const json::Value& params);
  std::expected<json::Value, error::Error> run_as(std::string_view id, const json::Value& params,
                                                  std::string_view source);

 private:
  ControlClient(std::string token, int fd) : token_(std::move(token)), fd_(fd) {}

  std::string token_;
  std::uint64_t counter_ = 0;
  int fd_ = -1;
};

}  // namespace engine::control::client
