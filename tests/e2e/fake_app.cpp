/*
 * Speaks a line-based JSON protocol over loopback TCP. The constructor publishes the port and
 * token in the control file and starts serve(), which records a line, passes it to answer_ and
 * sends back the returned pieces. The serving thread runs answer_ and shares requests_ with the
 * test's thread under mutex_. Connections are served one at a time, so a second client waits until
 * the first is closed.
 */
#include "fake_app.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace e2e {

FakeApp::FakeApp(const std::filesystem::path& vault, Answer answer, std::string token) : answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the kernel picks a free one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0) {
    throw std::runtime_error("listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  std::filesystem::create_directories(vault / ".vellumtide");
  auto file = vault / ".vellumtide" / "control.json";
  json::Value c = json::Value::object();
  c["port"] = port_;
  c["token"] = token;
  c["pid"] = std::uint64_t(::getpid());
  c["started"] = 1700000000;
  std::ofstream(file) << c.dump();
  ::chmod(file.c_str(), 0600);
  thread_ = std::thread([this] { serve(); });
}

FakeApp::~FakeApp() {
  // serve() looks at stop_ between polls of 50 ms. The listener is closed after the join, so the
  // thread can't poll a closed descriptor.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> FakeApp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeApp::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    ++connections_;
    std::string buffer;
    bool open = true;
    while (open && !stop_) {
      pollfd q{conn, POLLIN, 0};
      if (::poll(&q, 1, 50) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::recv(conn, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, std::size_t(n));
      std::size_t nl;
      // One read may hold several lines or part of one; an unfinished tail stays in buffer for the
      // next read.
      while (open && (nl = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        {
          // Recorded before the answer, so a client that has its reply finds its request in
          // requests(). The lock ends with this block, which lets answer_ call requests() itself.
          std::lock_guard lock(mutex_);
          requests_.push_back(line);
        }
        auto request = json::parse(line, 128).value_or(json::Value());
        auto pieces = answer_(request);
        if (pieces.empty()) open = false;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
          // Earlier pieces are already sent, so "ab" followed by kClose cuts a reply short after
          // two bytes.
          if (pieces[i] == kClose) {
            open = false;
            break;
          }
          if (i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          std::string_view rest = pieces[i];
          while (!rest.empty()) {
            ssize_t w = ::send(conn, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (w <= 0) break;
            rest.remove_prefix(std::size_t(w));
          }
        }
      }
    }
    ::close(conn);
  }
}

std::string FakeApp::ok(const json::Value& request, const json::Value& result) {
  json::Value r = json::Value::object();
  r["id"] = request.value("id", json::Value());
  r["ok"] = true;
  r["result"] = result;
  return r.dump() + "\n";
}

std::string FakeApp::failed(const json::Value& request, const std::string& code, const std::string& message) {
  json::Value r = json::Value::object();
  r["id"] = request.value("id", json::Value());
  r["ok"] = false;
  r["error"] = {{"code", code}, {"message", message}};
  return r.dump() + "\n";
}

FakeApp::Answer FakeApp::by_command(
    std::function<std::vector<std::string>(const std::string& id, const json::Value& request)> f) {
  return [f = std::move(f)](const json::Value& request) -> std::vector<std::string> {
    // Taken from params.id, not from the request's own id, and empty without a params object. f
    // gets every request and decides itself how an unknown id is answered.
    std::string id;
    if (request.is_object() && request.contains("params") && request["params"].is_object()) {
      id = request["params"].value("id", "");
    }
    return f(id, request);
  };
}

}  // namespace e2e
