/*
 * Downloads a grammar by running curl as a child process and accepts the result only after a chain
 * of checks. `download_grammar` tests the link before anything is sent, has the transport fetch
 * the body, then tests size, checksum, encoding and the grammar itself, and stops at the first
 * failure. `Curl::get` reads curl's output through a pipe, with its own limit on the bytes, and
 * judges the outcome by the exit status.
 */
#include "syntax/fetch.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "syntax/validate.hpp"
#include "text/utf8.hpp"

extern char** environ;

namespace syntax::fetch {

namespace {

// curl's exit codes for an unresolvable proxy or host, a failed connection
// and a timeout.
bool is_offline_status(int status) { return status == 5 || status == 6 || status == 7 || status == 28; }

// Closes the pipe's read end on early returns; -1 means there is nothing left to close.
class Spawned {
 public:
  ~Spawned() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd_ = -1;
};

// Reaps the child and returns the raw wait status, which needs the `WIF...` macros. A signal may
// interrupt the wait, so that case is retried.
std::expected<int, error::Error> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(error::Error::download_failed(std::strerror(errno)));
  }
  return status;
}

}  // namespace

// `--disable` works only as the first argument; it keeps a user's curl configuration from changing
// the options. The `--` makes a URL that starts with a dash still count as a URL.
std::vector<std::string> curl_args(std::string_view url, std::size_t max_bytes) {
  return {"--disable",    "-sS",           "--fail", "--globoff",        "--proto", "=https",
          "--proto-redir", "=https",       "--max-redirs", "0",          "--max-filesize", std::to_string(max_bytes),
          "--connect-timeout", "10",       "--max-time", "30",           "--",      std::string(url)};
}

std::expected<std::string, error::Error> Curl::get(std::string_view url, std::size_t max_bytes) {
  // `argv` points into these strings, so they must stay alive and unchanged until the spawn.
  std::vector<std::string> args = curl_args(url, max_bytes);
  std::vector<char*> argv;
  static char program[] = "curl";
  argv.push_back(program);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; only the copy made onto its standard
  // output survives.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return std::unexpected(error::Error::download_failed(fmt::format("cannot start curl: {}", std::strerror(errno))));
  }
  Spawned out;
  out.fd_ = fds[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // `posix_spawnp` returns the error number instead of setting `errno`.
  if (rc != 0) return std::unexpected(error::Error::download_failed(fmt::format("cannot start curl: {}", std::strerror(rc))));

  std::string body;
  char buf[65536];
  // Reads up to one byte past the limit, which tells a body of exactly `max_bytes` from a longer
  // one. With a limit of 524288 and that much read, `want` is 1. The end is seen only because the
  // parent has closed its own write end.
  while (body.size() <= max_bytes) {
    const std::size_t want = std::min(sizeof buf, max_bytes + 1 - body.size());
    const ssize_t n = ::read(out.fd_, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or a read error: the exit status decides
    body.append(buf, static_cast<std::size_t>(n));
  }
  // The child is killed before the wait, which could otherwise last as long as the transfer.
  if (body.size() > max_bytes) {
    ::kill(pid, SIGKILL);
    ::close(out.fd_);
    out.fd_ = -1;
    (void)wait_for(pid);
    return std::unexpected(error::Error::too_large(max_bytes));
  }
  ::close(out.fd_);
  // Keeps the destructor from closing the same descriptor number again.
  out.fd_ = -1;
  auto status = wait_for(pid);
  if (!status) return std::unexpected(status.error());
  if (WIFSIGNALED(*status)) return std::unexpected(error::Error::download_failed("curl was stopped"));
  const int code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  if (code == 0) return body;
  if (is_offline_status(code)) return std::unexpected(error::Error::offline());
  return std::unexpected(error::Error::download_failed(fmt::format("curl exited with {}", code)));
}

std::expected<DownloadedGrammar, error::Error> download_grammar(Transport& transport, const GrammarRequest& request) {
  if (auto host = validate::check_url(request.url, request.registry_host); !host) {
    return std::unexpected(error::Error::bad_link(std::string(host.error())));
  }
  auto body = transport.get(request.url, validate::kMaxGrammarBytes);
  if (!body) return std::unexpected(body.error());
  // Repeated here because `transport` may be an implementation that does not keep to the limit.
  if (body->size() > validate::kMaxGrammarBytes) return std::unexpected(error::Error::too_large(validate::kMaxGrammarBytes));
  if (request.sha256) {
    if (auto ok = validate::check_sha256(*body, *request.sha256); !ok) return std::unexpected(ok.error());
  }
  if (!text::is_utf8(*body)) return std::unexpected(error::Error::not_utf8());
  auto name = validate::check_grammar(*body, request.sample);
  if (!name) return std::unexpected(name.error());
  return DownloadedGrammar{std::move(*body), std::move(*name)};
}

}  // namespace syntax::fetch
