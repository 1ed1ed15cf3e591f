#include "link/system_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace vuvi::link {

namespace {

using Steady = std::chrono::steady_clock;

// A real-time signal nothing else in these programs uses. Its handler does
// nothing and is installed without SA_RESTART, so the call it lands in
// returns EINTR.
int InterruptSignal() {
  return SIGRTMIN + 7;
}

void IgnoreInterrupt(int) {}

bool InterruptHandlerInstalled() {
  static const bool installed = [] {
    struct sigaction current {};
    if (::sigaction(InterruptSignal(), nullptr, &current) != 0) return false;
    // Someone else's handler stays: calls then run unbounded.
    if (current.sa_handler != SIG_DFL && current.sa_handler != IgnoreInterrupt) return false;
    struct sigaction action {};
    action.sa_handler = IgnoreInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return ::sigaction(InterruptSignal(), &action, nullptr) == 0;
  }();
  return installed;
}

timespec ToTimespec(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
}

}  // namespace

int CallWithTimeLimit(std::chrono::nanoseconds limit, const std::function<int()>& call) {
  if (limit.count() <= 0) {
    errno = ETIMEDOUT;
    return -1;
  }
  if (!InterruptHandlerInstalled()) return call();

  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = InterruptSignal();
  event.sigev_notify_thread_id = ::gettid();
  timer_t timer{};
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return call();
  sigset_t interrupt_only, before;
  sigemptyset(&interrupt_only);
  sigaddset(&interrupt_only, InterruptSignal());
  ::pthread_sigmask(SIG_UNBLOCK, &interrupt_only, &before);

  // Repeated every millisecond after the limit: a signal that lands just
  // before the call blocks is followed by another one.
  itimerspec when{};
  when.it_value = ToTimespec(limit);
  when.it_interval = ToTimespec(std::chrono::milliseconds(1));
  const auto deadline = Steady::now() + limit;
  ::timer_settime(timer, 0, &when, nullptr);
  const int result = call();
  const int error = errno;
  ::timer_delete(timer);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

  if (result == -1 && error == EINTR && Steady::now() >= deadline) {
    errno = ETIMEDOUT;
    return -1;
  }
  errno = error;
  return result;
}

int KernelSystemCalls::Open(const char* path, int flags) {
  return ::open(path, flags);
}

int KernelSystemCalls::Close(int fd) {
  return ::close(fd);
}

int KernelSystemCalls::Ioctl(int fd, unsigned long request, void* arg) {
  return ::ioctl(fd, request, arg);
}

int KernelSystemCalls::Tcgetattr(int fd, termios* settings) {
  return ::tcgetattr(fd, settings);
}

int KernelSystemCalls::Tcsetattr(int fd, int when, const termios* settings) {
  return ::tcsetattr(fd, when, settings);
}

int KernelSystemCalls::Tcdrain(int fd, std::chrono::nanoseconds limit) {
  return CallWithTimeLimit(limit, [fd] { return ::tcdrain(fd); });
}

int KernelSystemCalls::Tcflush(int fd, int queue) {
  return ::tcflush(fd, queue);
}

int KernelSystemCalls::Poll(pollfd* fds, nfds_t count, int timeout_ms) {
  return ::poll(fds, count, timeout_ms);
}

ssize_t KernelSystemCalls::Read(int fd, void* into, size_t size) {
  return ::read(fd, into, size);
}

ssize_t KernelSystemCalls::Write(int fd, const void* from, size_t size) {
  return ::write(fd, from, size);
}

int KernelSystemCalls::Flock(int fd, int operation) {
  return ::flock(fd, operation);
}

int KernelSystemCalls::Fstat(int fd, struct stat* status) {
  return ::fstat(fd, status);
}

}  // namespace vuvi::link
