/*
 * Nested holds share one process-wide depth: going from 0 to 1 installs the noting handler, and
 * returning to 0 restores the saved dispositions and raises the first noted signal.
 */
#include "atomic/signal_hold.hpp"

#include <signal.h>

#include <csignal>
#include <iterator>
#include <mutex>

namespace quarn_atomic {

namespace {

constexpr int kHeld[] = {SIGINT, SIGTERM, SIGHUP};

std::mutex hold_mutex;
int depth = 0;
struct sigaction saved[std::size(kHeld)];
volatile std::sig_atomic_t first_noted = 0;

extern "C" void note_signal(int sig) {
  if (first_noted == 0) first_noted = sig;
}

}  // namespace

SignalHold::SignalHold() {
  std::lock_guard lock(hold_mutex);
  if (depth++ > 0) return;
  first_noted = 0;
  struct sigaction act {};
  act.sa_handler = note_signal;
  ::sigemptyset(&act.sa_mask);
  // Keeps another held signal from interrupting the handler between its test and its store.
  for (int sig : kHeld) ::sigaddset(&act.sa_mask, sig);
  // Interrupted calls carry on: the work goes on as if nothing came.
  act.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kHeld); ++i) ::sigaction(kHeld[i], &act, &saved[i]);
}

SignalHold::~SignalHold() {
  int sig = 0;
  {
    std::lock_guard lock(hold_mutex);
    if (--depth > 0) return;
    for (std::size_t i = 0; i < std::size(kHeld); ++i) ::sigaction(kHeld[i], &saved[i], nullptr);
    sig = first_noted;
    first_noted = 0;
  }
  // Comes after the restore, as `note_signal` would otherwise swallow it again.
  if (sig != 0) ::raise(sig);
}

int SignalHold::noted() { return first_noted; }

}  // namespace quarn_atomic
