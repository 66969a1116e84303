/*
 * Runs the process runner against small shell scripts that stand in for git, and checks what the
 * child receives, how its output is limited and how it ends. Each test installs a script with
 * fake_git, calls execute, and inspects the result or the files the script wrote next to itself
 * through $0, such as bin/git.args. An exit status other than zero is still a result of execute;
 * success and text turn a finished result into an error.
 */
#include "git/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include "git_fixture.hpp"

namespace {

using namespace git_test;
using git::ErrorKind;
using git::process::execute;
using namespace std::chrono_literals;

class Runner : public GitFixture {};

git::process::Call Call(std::vector<std::string> args, bool reading = true,
                        std::size_t limit = git::process::kOutputLimit,
                        std::optional<std::string> input = std::nullopt) {
  return {std::move(args), reading, limit, std::move(input)};
}

// Running, as opposed to gone or a zombie waiting for whoever adopted it.
bool alive(pid_t pid) {
  // The command name in parentheses may itself contain spaces or a ')', so the search is for the
  // last one. The state letter follows one space later: in "42 (sh) S" the ')' is at 6 and the S
  // at 8. Text without a ')' counts as not alive.
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST_F(Runner, FixedPrefixAndScrubbedEnvironment) {
  fake_git(R"(printf '%s\n' "$@" > "$0.args"; env > "$0.env")");
  ::setenv("GIT_FOO", "1", 1);
  ::setenv("GIT_OPTIONAL_LOCKS", "1", 1);
  ::setenv("git_lower", "1", 1);
  auto out = execute(repo_, Call({"status", "a b"}, true));
  ASSERT_TRUE(out) << out.error().message();
  // One argument is printed per line, so "a b" on a single line shows that it was not split.
  EXPECT_EQ(read_file(dir_ / "bin/git.args"), "--no-pager\n--literal-pathspecs\n-c\ncore.fsmonitor=false\nstatus\na b\n");
  auto env = read_file(dir_ / "bin/git.env");
  EXPECT_EQ(env.find("GIT_FOO="), std::string::npos);
  EXPECT_NE(env.find("git_lower=1"), std::string::npos);
  EXPECT_NE(env.find("GIT_TERMINAL_PROMPT=0"), std::string::npos);
  EXPECT_NE(env.find("LC_ALL=C"), std::string::npos);
  // The inherited value 1 is replaced by 0 for a reading call. The commit below is not a reading
  // call, and there the variable is absent altogether.
  EXPECT_NE(env.find("GIT_OPTIONAL_LOCKS=0"), std::string::npos);

  ASSERT_TRUE(execute(repo_, Call({"commit"}, false)));
  env = read_file(dir_ / "bin/git.env");
  EXPECT_EQ(env.find("GIT_OPTIONAL_LOCKS"), std::string::npos);
  ::unsetenv("GIT_FOO");
  ::unsetenv("GIT_OPTIONAL_LOCKS");
  ::unsetenv("git_lower");
}

TEST_F(Runner, OutputLimits) {
  // Writes 9 MiB against a limit of 8 MiB. Status 0 shows that head could write everything; a pipe
  // closed at the limit would have ended it with a signal.
  fake_git("head -c 9437184 /dev/zero");
  auto out = execute(repo_, Call({"x"}, true));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out.size(), 8388608u);
  EXPECT_TRUE(out->truncated);
  EXPECT_EQ(out->status, 0);
  EXPECT_EQ(git::process::text(*out).error().message(), "git output exceeds the size limit");

  // 65 KiB on standard error exceeds its separate 64 KiB limit. This sets the same truncated flag,
  // though standard output is complete.
  fake_git("head -c 66560 /dev/zero >&2; echo ok");
  out = execute(repo_, Call({"x"}, true));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->err.size(), 65536u);
  EXPECT_TRUE(out->truncated);
  EXPECT_EQ(out->out, "ok\n");
}

TEST_F(Runner, TimeOutKillsTheWholeGroup) {
  fake_git(R"(sleep 30 & echo $! > "$0.pid"; sleep 30)");
  auto start = std::chrono::steady_clock::now();
  auto out = execute(repo_, Call({"x"}, true), 300ms);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ErrorKind::Timeout);
  EXPECT_EQ(out.error().message(), "git exceeded the 30 second timeout");
  EXPECT_LT(took, 5s);
  int status;
  // With WNOHANG, 0 would mean a child is still running; -1 means that this process has no
  // children left.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // nothing left to reap
  auto grandchild = std::stoi(read_file(dir_ / "bin/git.pid"));
  // The grandchild is not a child of this process and cannot be waited for, so it is polled for up
  // to 100 times 10 ms, about a second.
  for (int i = 0; i < 100 && alive(grandchild); ++i) ::usleep(10000);
  EXPECT_FALSE(alive(grandchild));
}

TEST_F(Runner, LeftoverChildDoesNotHoldTheCall) {
  // The background sleep inherits standard output and keeps the pipe open after the script ends. A
  // runner that waited for end of file would sit there until the 5 second limit.
  fake_git(R"(sleep 30 & echo $! > "$0.pid"; echo done)");
  auto start = std::chrono::steady_clock::now();
  auto out = execute(repo_, Call({"x"}, true), 5s);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->out, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  auto grandchild = std::stoi(read_file(dir_ / "bin/git.pid"));
  for (int i = 0; i < 100 && alive(grandchild); ++i) ::usleep(10000);
  EXPECT_FALSE(alive(grandchild));
}

TEST_F(Runner, InputAndEndOfFile) {
  fake_git("cat");
  auto out = execute(repo_, Call({"x"}, true));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "");  // the null device: end of file at once
  out = execute(repo_, Call({"x"}, false, git::process::kOutputLimit, std::string("message\n")));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "message\n");

  // A git that fails before reading its input reports its own error, not a
  // broken pipe of ours.
  fake_git("echo 'fatal: no identity' >&2; exit 128");
  // 4 MiB is far more than a pipe buffers by default, so the input cannot be fully written before
  // the script exits.
  out = execute(repo_, Call({"commit"}, false, git::process::kOutputLimit, std::string(4 << 20, 'm')));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(git::process::success(*out).error().message(), "git failed: fatal: no identity\n");
}

TEST_F(Runner, BadUtf8AndSignals) {
  fake_git(R"(printf 'abc\377')");
  auto out = execute(repo_, Call({"x"}, true));
  ASSERT_TRUE(out);
  // Octal 377 is the byte 0xff, at index 3 after "abc". execute returns raw bytes, and the check
  // happens in text.
  EXPECT_EQ(git::process::text(*out).error().message(),
            "invalid git output: invalid utf-8 sequence of 1 bytes from index 3");

  fake_git("kill -9 $$");
  out = execute(repo_, Call({"x"}, true));
  ASSERT_TRUE(out);
  EXPECT_NE(out->status, 0);
  // The killed shell wrote nothing to standard error, so nothing follows the prefix.
  EXPECT_EQ(git::process::success(*out).error().message(), "git failed: ");
}

TEST_F(Runner, NoDescriptorOrBlockedSignalReachesGit) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // A signal mask survives both fork and exec, so a signal blocked here would stay blocked in git
  // unless the runner clears the mask.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  fake_git(R"(ls /proc/$$/fd > "$0.fds"; exec grep SigBlk /proc/self/status)");
  auto out = execute(repo_, Call({"x"}, true));
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(leaked);
  // Asserted only after the mask is restored and the descriptor closed, because a failing ASSERT
  // leaves the test at once.
  ASSERT_TRUE(out);
  // The shell itself may hold one descriptor for its script.
  auto fds = read_file(dir_ / "bin/git.fds");
  EXPECT_EQ(fds.find(std::to_string(leaked) + "\n"), std::string::npos) << fds;
  EXPECT_EQ(out->out, "SigBlk:\t0000000000000000\n");
}

TEST_F(Runner, MissingProgramOrFolder) {
  ::setenv("PATH", (dir_ / "nothing").c_str(), 1);
  auto out = execute(repo_, Call({"status"}, true));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "git is not installed");
  // PATH still points to a missing folder, so the program and the working folder are both absent;
  // the folder's error is the one reported.
  out = execute(dir_ / "gone", Call({"status"}, true));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ErrorKind::Io);
  EXPECT_EQ(out.error().message(), "No such file or directory (os error 2)");
}

}  // namespace
