#include "cli/interruption.h"

#include <csignal>
#include <initializer_list>

namespace vuvi::cli {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void NoteInterruption(int /*signal*/) {
  interrupted = 1;
}

}  // namespace

void CatchInterruptions() {
  struct sigaction action {};
  action.sa_handler = NoteInterruption;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a write to stdout or a tcdrain interrupted by the signal
  // carries on instead of failing; the terminal's waits are bounded anyway.
  // SA_RESETHAND: the second signal finds the default action again.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // Ignored by whoever started us (nohup, a background job): stays ignored.
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  // A reader that has gone (a pipe closed by `head`, a program driving a
  // session that quit) fails the write instead of killing the process with
  // the port held: the run ends as for any output that cannot be written.
  std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() {
  return interrupted != 0;
}

}  // namespace vuvi::cli
