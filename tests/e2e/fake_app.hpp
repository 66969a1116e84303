// A stand-in for the desktop application on a vault: a loopback listener on
// 127.0.0.1 that writes `.vellumtide/control.json` naming this process,
// records every request line and answers with the replies a test gives.
// It runs on its own thread and stops when destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json/json.hpp"

namespace e2e {

class FakeApp {
 public:
  // Bytes to send back for one request line; each element is sent by its own
  // write, with a short pause between, so replies can arrive in pieces. An
  // empty list closes the connection without a reply.
  using Answer = std::function<std::vector<std::string>(const json::Value& request)>;

  static constexpr const char* kClose = "<close>";

  FakeApp(const std::filesystem::path& vault, Answer answer, std::string token = "tok-123");
  ~FakeApp();
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() const;
  int connections() const { return connections_; }

  // `{"id":<request id>,"ok":true,"result":<result>}` and a line feed.
  static std::string ok(const json::Value& request, const json::Value& result);
  static std::string failed(const json::Value& request, const std::string& code, const std::string& message);
  // Answers `run` calls by command id from a table; other ids fail with not_found.
  static Answer by_command(std::function<std::vector<std::string>(const std::string& id, const json::Value& request)> f);

 private:
  void serve();

  Answer answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace e2e
