// Holding the interrupting signals (SIGINT, SIGTERM and SIGHUP) while a
// command writes more than one file, so that an interrupt never leaves its
// work half done. While a `SignalHold` lives, such a signal is only noted;
// when the outermost hold ends, the dispositions the process had come back
// and the first noted signal is raised again, so the process then ends with
// that signal's usual status (or runs its own handler, or ignores it) as it
// would have at once. SIGKILL and power loss are beyond any hold.
//
// Holds nest and may be taken on any thread; the dispositions are
// process-wide, so a signal sent to the process is held whichever thread it
// reaches.
#pragma once

namespace quarn_atomic {

class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

  // The first signal noted since the outermost hold began, 0 when none.
  static int noted();
};

}  // namespace quarn_atomic
