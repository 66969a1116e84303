// The wire records of the control channel: one compact JSON request line
// (`id`, `token`, `method`, `params`, in that order) and one reply line
// (`id`, `ok`, `result`, `error`), and how an error the application reports
// becomes an engine error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/error.hpp"
#include "json/json.hpp"

namespace engine::control::protocol {

struct WireRequest {
  std::uint64_t id = 0;
  std::optional<std::string> token;
  std::string method;
  json::Value params;  // null when the method takes none
};

struct WireError {
  std::string code;
  std::string message;
};

struct WireResponse {
  std::optional<std::uint64_t> id;
  bool ok = false;
  json::Value result;              // null when absent
  std::optional<WireError> error;  // absent when null
};

// The request as one compact JSON text, without the line feed.
std::expected<std::string, std::string> write_request(const WireRequest& request);

// Reads one reply line (surrounding white space allowed); the message of a
// failure is the reader's text.
std::expected<WireResponse, std::string> read_response(std::string_view line);

// `command_failed` for the command "control", carrying the application's
// code and message unchanged.
error::Error command_error(const WireError& e);

}  // namespace engine::control::protocol
