// Every system call the termios serial layer makes, behind one small
// interface: the kernel in the programs, a model of a driver in the tests.
// Each call behaves like its POSIX namesake: -1 and errno on failure.
#pragma once

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

namespace vuvi::link {

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  virtual int Open(const char* path, int flags) = 0;
  virtual int Close(int fd) = 0;
  // arg points to what the request takes (an int, an unsigned int), or is
  // null for requests without one (TIOCEXCL).
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual int Tcgetattr(int fd, termios* settings) = 0;
  virtual int Tcsetattr(int fd, int when, const termios* settings) = 0;
  virtual int Tcflush(int fd, int queue) = 0;
  virtual int Poll(pollfd* fds, nfds_t count, int timeout_ms) = 0;
  virtual ssize_t Read(int fd, void* into, size_t size) = 0;
  virtual ssize_t Write(int fd, const void* from, size_t size) = 0;
  virtual int Flock(int fd, int operation) = 0;
  virtual int Fstat(int fd, struct stat* status) = 0;
};

// The kernel's calls.
class KernelSystemCalls final : public SystemCalls {
 public:
  int Open(const char* path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  int Tcgetattr(int fd, termios* settings) override;
  int Tcsetattr(int fd, int when, const termios* settings) override;
  int Tcflush(int fd, int queue) override;
  int Poll(pollfd* fds, nfds_t count, int timeout_ms) override;
  ssize_t Read(int fd, void* into, size_t size) override;
  ssize_t Write(int fd, const void* from, size_t size) override;
  int Flock(int fd, int operation) override;
  int Fstat(int fd, struct stat* status) override;
};

// Errors that mean the device is gone: a hung-up tty answers every call
// with EIO; a removed one may say ENXIO or ENODEV.
bool IsHangUpError(int error);

}  // namespace vuvi::link
