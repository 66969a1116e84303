/*
 * Connects to the running application over loopback TCP and exchanges one request line for one
 * reply line at a time. Connecting goes from the control file to its parsed contents, then to a
 * check of the recorded process, and only then to the socket. The resulting client owns the
 * descriptor and keeps the token, which goes out with each request. The run methods only build
 * parameters; the sending, reading and matching of replies happens in one shared call.
 */
#include "engine/control/client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "atomic/fs.hpp"
#include "control/protocol.hpp"
#include "control/token.hpp"
#include "text/quote.hpp"

namespace engine::control::client {

namespace {

using error::Error;

constexpr int kConnectMs = 500;
// Limits each single send or recv, not a whole call: a reply that arrives in several pieces can
// take longer in total.
constexpr int kIoSeconds = 30;
// The control file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kControlFileCap = 1 << 20;

Error no_app(std::string_view inner) { return Error::control(fmt::format("no running app: {}", inner)); }

// Closes the descriptor on every early return. The success path calls release, which leaves -1
// behind so that the destructor does nothing.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Reads the control file whole, refusing one that another user could have
// written: its token would then lead this program to someone else's peer.
std::expected<std::string, Error> read_control_file(const std::string& vault) {
  std::string path = vault + "/" + std::string(token::kControlFile);
  auto cannot_read = [](int err) {
    return no_app(Error::control(fmt::format("cannot read {}: {}", token::kControlFile, text::os_error_text(err))).message());
  };
  // O_NONBLOCK keeps the open from hanging if the path is a FIFO without a writer, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. The type check below then refuses both.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (f.fd < 0) return std::unexpected(cannot_read(errno));
  struct stat st{};
  // Examines the open descriptor rather than the path, so the checks apply to the very file that
  // is read afterwards, even if the path is replaced in between.
  if (::fstat(f.fd, &st) != 0) return std::unexpected(cannot_read(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(no_app(fmt::format(
        "`{}` is not a file of this user that only this user may write", token::kControlFile)));
  }
  // Asks for one byte beyond the cap, so that a file of exactly 1048576 bytes can be told from a
  // longer one.
  auto text = quarn_atomic::read_to_end(f.fd, kControlFileCap + 1, static_cast<std::size_t>(st.st_size));
  if (!text) return std::unexpected(cannot_read(text.error().code));
  if (text->size() > kControlFileCap) {
    return std::unexpected(no_app(
        Error::control(fmt::format("cannot read {}: it is over {} bytes", token::kControlFile, kControlFileCap))
            .message()));
  }
  return std::move(*text);
}

std::expected<int, Error> connect_loopback(std::uint16_t port) {
  auto failed = [](int err) {
    return Error::control(fmt::format("the app answered no call within {}ms: {}", kConnectMs, text::os_error_text(err)));
  };
  // Starts non-blocking so that the wait for the connection can be limited by poll; the socket is
  // switched back to blocking before it is handed out.
  Fd s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
  if (s.fd < 0) return std::unexpected(failed(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // EINPROGRESS means the attempt is under way; another error is final.
    if (errno != EINPROGRESS) return std::unexpected(failed(errno));
    pollfd p{s.fd, POLLOUT, 0};
    int ready;
    do ready = ::poll(&p, 1, kConnectMs);
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return std::unexpected(failed(ETIMEDOUT));
    if (ready < 0) return std::unexpected(failed(errno));
    // A socket also becomes ready when the attempt has failed, so poll alone does not prove a
    // connection. SO_ERROR holds the outcome, with 0 for success.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return std::unexpected(failed(errno));
    if (err != 0) return std::unexpected(failed(err));
  }
  // The send and receive timeouts set below have an effect only on a blocking socket. Left
  // non-blocking, recv would fail at once with EAGAIN and call would report a missing reply.
  int flags = ::fcntl(s.fd, F_GETFL);
  if (flags < 0 || ::fcntl(s.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(failed(errno));
  timeval tv{kIoSeconds, 0};
  if (::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return std::unexpected(Error::control(fmt::format("cannot wait for a reply: {}", text::os_error_text(errno))));
  }
  if (::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    return std::unexpected(Error::control(fmt::format("cannot prepare the socket: {}", text::os_error_text(errno))));
  }
  return s.release();
}

}  // namespace

std::expected<ControlClient, Error> ControlClient::connect(const std::string& vault) {
  auto text = read_control_file(vault);
  if (!text) return std::unexpected(text.error());
  auto file = token::parse(*text);
  if (!file) {
    return std::unexpected(no_app(Error::control(fmt::format("{} is malformed: {}", token::kControlFile, file.error())).message()));
  }
  // The control file can outlive the process that wrote it. On Linux this directory exists only
  // while its pid is in use, so a leftover file is normally caught here, before a connection is
  // tried.
  std::string proc = fmt::format("/proc/{}", file->pid);
  struct stat st{};
  if (::stat(proc.c_str(), &st) != 0) {
    return std::unexpected(
        no_app(fmt::format("`{}` holds pid {}, which is no longer running", token::kControlFile, file->pid)));
  }
  // A pid can be reused; this refuses one that now belongs to another user.
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(
        no_app(fmt::format("`{}` holds pid {}, which is not a process of this user", token::kControlFile, file->pid)));
  }
  auto fd = connect_loopback(file->port);
  if (!fd) return std::unexpected(fd.error());
  return ControlClient(std::move(file->token), *fd);
}

// The source is left with -1, so only one of the two objects closes the socket. The counter moves
// along, so request numbers continue on the same connection.
ControlClient::ControlClient(ControlClient&& other) noexcept
    : token_(std::move(other.token_)), counter_(other.counter_), fd_(std::exchange(other.fd_, -1)) {}

ControlClient& ControlClient::operator=(ControlClient&& other) noexcept {
  // Without this test a self-move would close the socket that the object goes on using.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    token_ = std::move(other.token_);
    counter_ = other.counter_;
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ControlClient::~ControlClient() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<json::Value, Error> ControlClient::call(std::string_view method, std::optional<json::Value> params) {
  // The number 0 is skipped: after the largest value the count restarts at 1.
  counter_ = counter_ == UINT64_MAX ? 1 : counter_ + 1;
  const std::uint64_t id = counter_;
  protocol::WireRequest request{id, token_, std::string(method), params ? std::move(*params) : json::Value()};
  auto line = protocol::write_request(request);
  if (!line) return std::unexpected(Error::control(fmt::format("the request cannot be serialised: {}", line.error())));
  *line += '\n';

  // A send may accept only part of the line, so the view shrinks by what was taken until nothing
  // is left. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
  // end the program.
  std::string_view rest = *line;
  while (!rest.empty()) {
    ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(Error::control(fmt::format("cannot write to the app: {}", text::os_error_text(errno))));
    if (n == 0) return std::unexpected(Error::control("cannot write to the app: failed to write whole buffer"));
    rest.remove_prefix(std::size_t(n));
  }

  std::string buffer;
  std::size_t newline = std::string::npos;
  char chunk[kChunk];
  while (newline == std::string::npos) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(Error::control(fmt::format("the app did not reply within {}s", kIoSeconds)));
    if (n == 0) return std::unexpected(Error::control("the app closed the connection before replying"));
    // Tested before the append, so the buffer never grows beyond the cap.
    if (buffer.size() + std::size_t(n) > kReplyCap) {
      return std::unexpected(Error::control(fmt::format("the reply is over {} bytes", kReplyCap)));
    }
    std::size_t from = buffer.size();
    buffer.append(chunk, std::size_t(n));
    // Searches only the new bytes, since the earlier ones held no line feed: with 10 bytes held
    // and 6 arriving, the search starts at index 10.
    newline = buffer.find('\n', from);
  }

  auto reply = protocol::read_response(std::string_view(buffer).substr(0, newline));
  if (!reply) return std::unexpected(Error::control(fmt::format("the reply is not a control reply: {}", reply.error())));
  // A reply to another request would put someone else's answer in this
  // call's place.
  if (reply->id && *reply->id != id) {
    return std::unexpected(Error::control(
        fmt::format("the reply is not a control reply: it answers request {}, not request {}", *reply->id, id)));
  }
  if (reply->ok) return std::move(reply->result);
  if (reply->error) return std::unexpected(protocol::command_error(*reply->error));
  return std::unexpected(Error::control("the app failed without an error report"));
}

std::expected<json::Value, Error> ControlClient::run(std::string_view id, const json::Value& params) {
  // The command's id travels inside the parameters and is separate from the request number that
  // call assigns.
  json::Value p = json::Value::object();
  p["id"] = std::string(id);
  p["json"] = params;
  return call("run", std::move(p));
}

std::expected<json::Value, Error> ControlClient::run_as(std::string_view id, const json::Value& params,
                                                       std::string_view source) {
  json::Value p = json::Value::object();
  p["id"] = std::string(id);
  p["json"] = params;
  p["source"] = std::string(source);
  return call("run", std::move(p));
}

}  // namespace engine::control::client
