/*
 * Runs the program under test in a child process and gives tests their scratch folders. cli()
 * builds the arguments and environment, forks, then feeds stdin and drains both outputs from one
 * poll loop until they close or time runs out, and finally reaps the child. TempDir supplies the
 * vault and settings folders whose paths tests pass to cli().
 */
#include "harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {

Run cli(const std::vector<std::string>& args, const Options& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
  // Everything the child needs is built before the fork: the tests run a
  // fake application on another thread, and the child must not allocate
  // while that thread may hold the allocator's lock.
  std::vector<std::string> env_strings;
  for (const char* keep : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (options.env.contains(keep)) continue;  // the test's own value wins
    if (const char* v = std::getenv(keep)) env_strings.push_back(std::string(keep) + "=" + v);
  }
  for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers refer into env_strings, which must not grow or move from here until execve.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{VT_CLI_PATH};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string cwd = options.cwd ? options.cwd->string() : std::string();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // A copy of in_pipe[1] left open in the child would keep its stdin from ever reaching the end.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (!options.stdin_text) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      close(null);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execve(VT_CLI_PATH, argv.data(), envp.data());
    _exit(127);
  }
  close(in_pipe[0]);
  // While the parent held the write ends, reads would never report the end of output and the loop
  // would run until the deadline.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Holds for the whole test process: writing to a child that has already exited then returns an
  // error instead of killing the tests.
  signal(SIGPIPE, SIG_IGN);

  std::string input = options.stdin_text.value_or("");
  std::size_t written = 0;
  if (!options.stdin_text || input.empty()) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  } else {
    // A blocking write of a large input could hang both sides, with the child stuck on a full
    // output pipe that nobody reads.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  }
  Run run;
  std::optional<Interrupt> interrupt = options.interrupt;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    std::vector<pollfd> fds;
    if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
    if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
    if (in_pipe[1] >= 0) fds.push_back({in_pipe[1], POLLOUT, 0});
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    // Waiting for the interrupt's path: look every millisecond.
    if (interrupt && fs::exists(interrupt->when_exists)) {
      kill(pid, interrupt->signal);
      // Cleared so the signal is sent once; later polls wait for the full time left again.
      interrupt.reset();
    }
    const int wait_ms = interrupt ? 1 : int(left.count());
    if (poll(fds.data(), fds.size(), wait_ms) < 0) continue;
    for (auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in_pipe[1]) {
        ssize_t n = write(p.fd, input.data() + written, input.size() - written);
        if (n > 0) written += std::size_t(n);
        if (n < 0 || written == input.size()) {
          close(in_pipe[1]);
          in_pipe[1] = -1;
        }
        continue;
      }
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        (p.fd == out_pipe[0] ? out_open : err_open) = false;
        continue;
      }
      (p.fd == out_pipe[0] ? run.out : run.err).append(buf, std::size_t(n));
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by signal is reported as a shell does: SIGINT (2) gives 130, and the SIGKILL (9) of a
  // timeout gives 137. A child that can't change folder or start the program gives 127.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "vt-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl then holds the real name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken permissions off the folder, which would stop the removal. Errors go to
  // ec because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& rel, const std::string& content) const {
  fs::path p = path_ / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// A missing file reads as an empty string, not as an error.
std::string TempDir::read(const std::string& rel) const {
  std::ifstream in(path_ / rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fixture's contents land directly in path_, not in a subfolder. A file that already exists
// there makes the copy throw.
void TempDir::copy_fixture(const std::string& name) const {
  fs::copy(fs::path(VT_FIXTURES) / name, path_, fs::copy_options::recursive);
}

}  // namespace e2e
