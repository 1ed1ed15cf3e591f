/*
 * Carries a signal from its handler to the event loop through a pipe: the handler writes one byte,
 * a notifier on the read end wakes the loop, and the callback runs there as ordinary code.
 */
#include "process/termination_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace vuvi::process {
namespace {

int g_signal_pipe[2] = {-1, -1};

void OnSignal(int signal_number) {
  // The code the signal interrupted may be about to read errno; a full
  // pipe would leave EAGAIN there.
  const int saved_errno = errno;
  const char byte = static_cast<char>(signal_number);
  [[maybe_unused]] const ssize_t n = ::write(g_signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

bool OnTerminationSignals(std::function<void()> react) {
  // Non-blocking on both ends: a full pipe cannot hang the handler, and the drain loop below stops
  // once the pipe is empty.
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [react = std::move(react)] {
    char drain[16];
    // Drained before react runs, so SIGINT and SIGTERM arriving together give one call, while a
    // signal during react wakes the notifier again.
    while (::read(g_signal_pipe[0], drain, sizeof drain) > 0) {
    }
    react();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction inherited {};
    if (::sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    if (::sigaction(signal_number, &action, nullptr) != 0) return false;
  }
  return true;
}

}  // namespace vuvi::process
