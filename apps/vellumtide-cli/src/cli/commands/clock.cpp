#include "cli/commands/clock.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace cli::commands::clock {

namespace {

std::int32_t ask_date() {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char arg0[] = "date";
  char arg1[] = "+%z";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, "date", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  std::string out;
  if (spawned == 0) {
    char buf[64];
    for (;;) {
      ssize_t n = ::read(pipefd[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || out.size() > 64) break;
      out.append(buf, std::size_t(n));
    }
  }
  ::close(pipefd[0]);
  if (spawned != 0) return 0;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  // "+HHMM" or "-HHMM".
  if (out.size() != 5 || (out[0] != '+' && out[0] != '-')) return 0;
  for (std::size_t i = 1; i < 5; ++i) {
    if (out[i] < '0' || out[i] > '9') return 0;
  }
  int hours = (out[1] - '0') * 10 + (out[2] - '0');
  int minutes = (out[3] - '0') * 10 + (out[4] - '0');
  if (minutes >= 60) return 0;
  int total = hours * 60 + minutes;
  return out[0] == '-' ? -total : total;
}

}  // namespace

std::int32_t local_utc_offset_minutes() {
  static const std::int32_t offset = ask_date();
  return offset;
}

}  // namespace cli::commands::clock
