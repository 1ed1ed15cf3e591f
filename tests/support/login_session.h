// A login on a terminal, as a getty or a login shell makes one: a process
// of its own that leads a session with the terminal as its controlling
// terminal, named as the test likes. Ended and reaped with the object, and
// killed by the kernel if the test process dies first.
#pragma once

#include <sys/types.h>

#include <string>

namespace vuvi::testing {

class LoginSession {
 public:
  // name: what /proc shows as the process's name (at most 15 characters).
  LoginSession(const std::string& tty_path, const std::string& name);
  ~LoginSession();
  LoginSession(const LoginSession&) = delete;
  LoginSession& operator=(const LoginSession&) = delete;

  // 0 when the session could not be set up.
  pid_t Pid() const { return pid_; }
  // "fake-getty, process 4711", as the port list names it.
  std::string Named() const;

 private:
  pid_t pid_ = 0;
  std::string name_;
};

}  // namespace vuvi::testing
