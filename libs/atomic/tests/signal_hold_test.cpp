// Interrupts wait for a hold to end: the work under the hold finishes, then
// the process ends by the signal as it would have at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "atomic/signal_hold.hpp"

namespace {

// Runs `body` in a child process and returns its wait status.
template <class Body>
int in_child(Body body) {
  pid_t child = ::fork();
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(SignalHold, ASignalDuringTheHoldEndsTheProcessOnlyAfterIt) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const int status = in_child([&] {
      ::signal(sig, SIG_DFL);
      {
        const quarn_atomic::SignalHold outer;
        {
          const quarn_atomic::SignalHold inner;  // holds nest
          ::kill(::getpid(), sig);
        }
        if (quarn_atomic::SignalHold::noted() != sig) ::_exit(2);
        ssize_t ignored = ::write(done[1], "w", 1);  // the work goes on
        (void)ignored;
      }
      ::_exit(3);  // not reached: the signal is delivered here
    });
    ::close(done[1]);
    char c = 0;
    EXPECT_EQ(::read(done[0], &c, 1), 1) << sig;
    ::close(done[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
  }
}

TEST(SignalHold, DispositionsComeBackAndNothingHappensWithoutASignal) {
  const int status = in_child([] {
    ::signal(SIGHUP, SIG_IGN);
    { const quarn_atomic::SignalHold hold; }
    { const quarn_atomic::SignalHold hold; ::kill(::getpid(), SIGHUP); }  // ignored before: ignored after
    struct sigaction now {};
    ::sigaction(SIGHUP, nullptr, &now);
    ::_exit(now.sa_handler == SIG_IGN ? 0 : 4);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
