/*
 * Learns the machine's UTC offset by running the `date` program once and parsing what it prints,
 * then serves that number for the rest of the process. A failed pipe, spawn or parse ends as
 * offset 0, so callers have no error to handle.
 */
#include "engine/calendar/clock.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "atomic/fs.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

extern char** environ;

namespace engine::calendar::clock {

namespace {

// The answer is a few bytes; more than this is not an offset.
constexpr std::size_t kMaxAnswer = 256;

// Runs `date +%z` with its output on a pipe. O_CLOEXEC keeps the pipe's own descriptors out of the
// child; only the copy made by dup2 survives there as standard output.
std::int32_t learn_offset() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char arg0[] = "date";
  char arg1[] = "+%z";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "date", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end must be closed by now, or the read below would never see end of file.
  std::string out;
  if (spawned == 0) {
    if (auto read = quarn_atomic::read_to_end(fds[0], kMaxAnswer + 1)) out = std::move(*read);
  }
  ::close(fds[0]);
  if (spawned != 0) return 0;
  int status = 0;
  // Reaps the child so that no zombie remains, waiting again when a signal interrupts.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return parse_utc_offset(out).value_or(0);
}

}  // namespace

std::optional<std::int32_t> parse_utc_offset(std::string_view answer) {
  if (!text::is_utf8(answer)) return std::nullopt;
  answer = text::trim(answer);
  if (answer.size() != 5 || (answer[0] != '+' && answer[0] != '-')) return std::nullopt;
  for (std::size_t i = 1; i < 5; ++i) {
    if (answer[i] < '0' || answer[i] > '9') return std::nullopt;
  }
  const int hours = (answer[1] - '0') * 10 + (answer[2] - '0');
  const int minutes = (answer[3] - '0') * 10 + (answer[4] - '0');
  if (hours > 14 || minutes > 59) return std::nullopt;
  // Minutes east of UTC: "-0330" gives -1 * (3 * 60 + 30) = -210.
  return (answer[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

// Concurrent first callers wait in `call_once` until the offset is stored, so none reads it half
// set.
std::int32_t local_utc_offset_minutes() {
  static std::once_flag once;
  static std::int32_t offset = 0;
  std::call_once(once, [] { offset = learn_offset(); });
  return offset;
}

}  // namespace engine::calendar::clock
