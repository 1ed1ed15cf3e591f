/*
 * Passes each call straight to the system function of the same name, with result and errno
 * unchanged. Nothing is retried, so callers see EINTR and short reads or writes themselves. The
 * class keeps no state: closing a descriptor is up to whoever opened it.
 */
#include "link/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace vuvi::link {

// Pass errno as saved right after the failed call, since a later call may overwrite it.
bool IsHangUpError(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

// No mode is passed on, so flags must not contain O_CREAT, which needs one.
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
