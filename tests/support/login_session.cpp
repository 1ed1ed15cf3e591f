/*
 * Forks a child that leads its own session on the given terminal and then sleeps, while the
 * constructor waits on a pipe for one byte telling it that the terminal was taken.
 */
#include "tests/support/login_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vuvi::testing {

LoginSession::LoginSession(const std::string& tty_path, const std::string& name) : name_(name.substr(0, 15)) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal is not sent for a parent that died before prctl, so a changed parent id
    // ends the child here.
    if (::getppid() != parent) ::_exit(127);
    ::prctl(PR_SET_NAME, name_.c_str());
    // A session leader without a terminal takes the first one it opens
    // without O_NOCTTY; TIOCSCTTY makes sure of it.
    if (::setsid() < 0) ::_exit(126);
    const int fd = ::open(tty_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(125);
    const char ok = 1;
    if (::write(ready[1], &ok, 1) != 1) ::_exit(124);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char ok = 0;
  // A child that exits early closes the last write end, so read returns 0 instead of blocking.
  const bool started = pid > 0 && ::read(ready[0], &ok, 1) == 1;
  ::close(ready[0]);
  if (pid > 0 && !started) ::waitpid(pid, nullptr, 0);
  pid_ = started ? pid : 0;
}

LoginSession::~LoginSession() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string LoginSession::Named() const {
  return name_ + ", process " + std::to_string(pid_);
}

}  // namespace vuvi::testing
