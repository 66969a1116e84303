/*
 * Runs git as a child process with a time limit and collects what it prints. execute builds the
 * arguments and environment, makes the pipes and spawns the child in its own process group;
 * detached threads drain both outputs and feed the input, and hand their results back through
 * promises. The calling thread waits for the exit, kills what is left of the group so that the
 * pipes close, then collects the results under the same deadline. Two small helpers turn the
 * collected output into a plain success, a text or an error.
 */
#include "git/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "text/utf8.hpp"
#include "write_all.hpp"

extern char** environ;

namespace git::process {
namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A close-on-exec pipe whose ends are never 0, 1 or 2, so that moving them
// onto the child's standard descriptors cannot clobber one another (our own
// standard input may be closed).
std::expected<std::pair<Fd, Fd>, Error> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(Error::io(errno));
  Fd ends[2] = {Fd(fds[0]), Fd(fds[1])};
  for (auto& end : ends) {
    if (end.get() > 2) continue;
    // With our standard input closed, pipe2 may hand out 0. The copy gets the lowest free number
    // from 3 up, and the assignment closes the original.
    int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return std::unexpected(Error::io(errno));
    end = Fd(moved);
  }
  return std::pair{std::move(ends[0]), std::move(ends[1])};
}

std::vector<std::string> child_environment(bool reading) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto name = entry.substr(0, entry.find('='));
    // An inherited GIT_DIR or similar could point git at another repository or change its
    // behaviour. LC_ALL goes too, so that the value set below is the only one.
    if (name.starts_with("GIT_") || name == "LC_ALL") continue;
    env.emplace_back(entry);
  }
  env.emplace_back("GIT_TERMINAL_PROMPT=0");
  env.emplace_back("LC_ALL=C");
  if (reading) env.emplace_back("GIT_OPTIONAL_LOCKS=0");
  return env;
}

// What one drained stream gives: the kept bytes and whether any were dropped.
struct Captured {
  std::string bytes;
  bool dropped = false;
};
using StreamResult = std::expected<Captured, int>;  // errno on a failed read
using WriteResult = std::expected<void, Error>;

// The thread is detached and may outlive execute, so it owns all it uses. It reads on past the
// limit, since a full pipe would block the child: with a limit of 10000 and two 8192-byte reads it
// keeps 8192 and then 1808 bytes and sets `dropped`.
void capture(Fd pipe, std::size_t limit, std::promise<StreamResult> channel) {
  Captured got;
  char chunk[8192];
  for (;;) {
    ssize_t n = ::read(pipe.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      channel.set_value(std::unexpected(errno));
      return;
    }
    // End of file comes only when every copy of the write end is closed, including those inherited
    // by git's own children.
    if (n == 0) break;
    std::size_t room = got.bytes.size() < limit ? limit - got.bytes.size() : 0;
    auto take = std::min<std::size_t>(room, static_cast<std::size_t>(n));
    got.bytes.append(chunk, take);
    if (take < static_cast<std::size_t>(n)) got.dropped = true;
  }
  channel.set_value(std::move(got));
}

void write_input(Fd pipe, std::string input, std::promise<WriteResult> channel) {
  // A child that stops reading makes the write fail with EPIPE; the signal
  // that comes with it must not end the engine, so it is blocked here and
  // dropped with the thread.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  channel.set_value(write_all(pipe.get(), input));
  pipe.reset();
}

// Owns the started child. Releasing it kills the child's process group
// (while the unreaped child still holds the group's id, so the id cannot
// have been reused), then reaps the child.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {
    // If the kernel gives no pidfd the holder stays empty and wait_exit sleeps in short steps
    // instead.
    pidfd_ = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  ~ChildGuard() {
    if (!reaped_) finish();
  }

  // Waits until the child has ended (without reaping it) or the deadline
  // passes. Returns false on time-out, an errno on failure.
  std::expected<bool, int> wait_exit(Clock::time_point deadline) {
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno);
      }
      // With WNOHANG and no ended child si_pid stays 0. The exit is tested before the deadline, so
      // a child that has ended counts even when time is up.
      if (info.si_pid == pid_) return true;
      auto now = Clock::now();
      if (now >= deadline) return false;
      // The conversion rounds down, so 0.4 ms left would poll with 0 and spin; adding 1 prevents
      // that. The cap of 1000 in the poll call keeps the cast to int in range.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      if (pidfd_) {
        pollfd p{pidfd_.get(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
      } else {
        ::usleep(5000);
      }
    }
  }

  // Kills the group and reaps the child; the child's wait status.
  int finish() {
    ::kill(-pid_, SIGKILL);
    if (!exited_) ::kill(pid_, SIGKILL);
    stdin_.reset();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // From here the pid may be reused, so the destructor must not signal it again.
    reaped_ = true;
    return status;
  }

  // Set once wait_exit has seen the end. The group signal in finish can't change the status of a
  // child that has already ended.
  void mark_exited() { exited_ = true; }
  void hold_stdin(Fd fd) { stdin_ = std::move(fd); }

 private:
  pid_t pid_;
  Fd pidfd_;
  Fd stdin_;
  bool exited_ = false;
  bool reaped_ = false;
};

// Even past the deadline this takes a result that is already there, as the wait is then zero. A
// time-out does not stop the worker. A promise destroyed without a value makes get throw
// future_error.
template <class T>
std::expected<T, Error> receive(std::future<T>& channel, Clock::time_point deadline) {
  auto now = Clock::now();
  auto left = deadline > now ? deadline - now : Clock::duration::zero();
  if (channel.wait_for(left) != std::future_status::ready) return std::unexpected(Error::timeout());
  try {
    return channel.get();
  } catch (const std::future_error&) {
    return std::unexpected(Error::failed("git pipe worker stopped"));
  }
}

bool is_folder(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Starts a detached thread; false when the system refuses one.
template <class F>
std::expected<void, Error> start_thread(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
    return {};
  } catch (const std::system_error& e) {
    return std::unexpected(Error::io(e.code().value()));
  }
}

}  // namespace

std::expected<Output, Error> execute(const std::filesystem::path& root, const Call& call,
                                     std::chrono::milliseconds timeout) {
  // Global options have to come before the subcommand. Literal pathspecs make "*" or a leading ":"
  // in a path plain characters.
  std::vector<std::string> argv_text = {"git", "--no-pager", "--literal-pathspecs", "-c",
                                        "core.fsmonitor=false"};
  argv_text.insert(argv_text.end(), call.args.begin(), call.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_text = child_environment(call.reading);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());
  std::optional<std::pair<Fd, Fd>> in_pipe;
  if (call.input) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    in_pipe = std::move(*p);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_pipe) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe->first.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_pipe->second.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe->second.get(), 2);
  // Actions run in the order added. Closing from 3 up has to follow the dup2 calls, whose sources
  // are among the descriptors it closes.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, root.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals and the signal mask survive exec, so both are put back for git.
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 means a new group whose id is the child's pid, which ChildGuard needs for kill(-pid).
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, "git", &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn reports a failed chdir the same way as a missing program.
    if ((rc == ENOENT || rc == ENOTDIR) && is_folder(root)) return std::unexpected(Error::not_installed());
    return std::unexpected(Error::io(rc));
  }
  ChildGuard child(pid);
  auto deadline = Clock::now() + timeout;
  // While we hold a write end open, capture can never see end of file.
  out_pipe->second.reset();
  err_pipe->second.reset();

  std::promise<StreamResult> out_send, err_send;
  auto out_recv = out_send.get_future();
  auto err_recv = err_send.get_future();
  if (auto s = start_thread([fd = std::move(out_pipe->first), limit = call.limit,
                             ch = std::move(out_send)]() mutable { capture(std::move(fd), limit, std::move(ch)); });
      !s) {
    return std::unexpected(s.error());
  }
  if (auto s = start_thread([fd = std::move(err_pipe->first),
                             ch = std::move(err_send)]() mutable { capture(std::move(fd), kStderrLimit, std::move(ch)); });
      !s) {
    return std::unexpected(s.error());
  }
  std::optional<std::future<WriteResult>> in_recv;
  if (in_pipe) {
    // Without our copy of the read end, a write fails once the child's side is closed instead of
    // blocking for good.
    in_pipe->first.reset();
    std::promise<WriteResult> in_send;
    in_recv = in_send.get_future();
    if (auto s = start_thread([fd = std::move(in_pipe->second), input = *call.input,
                               ch = std::move(in_send)]() mutable {
          write_input(std::move(fd), std::move(input), std::move(ch));
        });
        !s) {
      return std::unexpected(s.error());
    }
  }

  auto ended = child.wait_exit(deadline);
  if (!ended) return std::unexpected(Error::io(ended.error()));
  if (!*ended) return std::unexpected(Error::timeout());
  child.mark_exited();
  Output output;
  // This must come before the receive calls: a helper left behind by git could hold the pipes open
  // and keep the readers waiting.
  output.status = child.finish();

  // Two layers: the outer error is a time-out or a lost worker, the inner one the errno of a
  // failed read.
  auto out = receive(out_recv, deadline);
  if (!out) return std::unexpected(out.error());
  if (!*out) return std::unexpected(Error::io(out->error()));
  auto err = receive(err_recv, deadline);
  if (!err) return std::unexpected(err.error());
  if (!*err) return std::unexpected(Error::io(err->error()));
  if (in_recv) {
    auto written = receive(*in_recv, deadline);
    if (!written) return std::unexpected(written.error());
    // When git itself failed, its status and stderr tell more than the broken pipe that may
    // follow, so the write error is dropped.
    if (output.status == 0 && !*written) return std::unexpected(written->error());
  }
  output.truncated = (*out)->dropped || (*err)->dropped;
  output.out = std::move((*out)->bytes);
  output.err = std::move((*err)->bytes);
  return output;
}

std::expected<Output, Error> success(Output output) {
  // This is the raw wait status, so 0 means a normal exit with code 0; a non-zero code and a fatal
  // signal both fail.
  if (output.status == 0) return output;
  return std::unexpected(Error::failed(text::decode_lossy(output.err)));
}

std::expected<std::string, Error> text(const Output& output) {
  if (output.truncated) return std::unexpected(Error::output_too_large());
  if (auto ok = text::validate_utf8(output.out); !ok) return std::unexpected(Error::invalid_output(ok.error().message()));
  return output.out;
}

}  // namespace git::process
