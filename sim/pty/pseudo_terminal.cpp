#include "sim/pty/pseudo_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "sim/pty/pty_server.h"

namespace vuvi::sim {
namespace {

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The pty the link names was given out again after the link was made: the
// node's change time is its allocation (grantpt), and whoever made the link
// made it after that.
bool PtyGivenOutSince(const std::string& link_path, const struct stat& link) {
  struct stat target {};
  return ::stat(link_path.c_str(), &target) == 0 && Before(link.st_mtim, target.st_ctim);
}

std::string ErrnoText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

bool SetLine(int fd, std::string* error) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    if (error) *error = ErrnoText("tcgetattr on the pseudo-terminal", errno);
    return false;
  }
  cfmakeraw(&tio);
  // cfmakeraw switches parity off, so PARENB has to be set after it; with PARODD cleared it means
  // even parity.
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARODD | CRTSCTS);
  tio.c_cflag |= CS8 | PARENB | CLOCAL | CREAD;
  // With both at zero a raw read returns at once with whatever is there, instead of waiting for a
  // first byte.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    if (error) *error = ErrnoText("tcsetattr on the pseudo-terminal", errno);
    return false;
  }
  return true;
}

}  // namespace

bool PseudoTerminal::Open(std::string* error) {
  // Opening again drops the earlier pair and its link first, so no descriptor is leaked.
  Close();
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0) {
    if (error) *error = ErrnoText("posix_openpt", errno);
    return false;
  }
  std::array<char, PATH_MAX> name{};
  if (grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0 || ptsname_r(master_fd_, name.data(), name.size()) != 0) {
    if (error) *error = ErrnoText("preparing the pseudo-terminal", errno);
    Close();
    return false;
  }
  const int flags = fcntl(master_fd_, F_GETFL);
  if (flags < 0 || fcntl(master_fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
    if (error) *error = ErrnoText("fcntl on the pseudo-terminal", errno);
    Close();
    return false;
  }
  slave_path_ = name.data();
  // O_NOCTTY keeps the pty from becoming the controlling terminal of this process.
  slave_fd_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (slave_fd_ < 0) {
    if (error) *error = ErrnoText(slave_path_, errno);
    Close();
    return false;
  }
  if (!SetLine(slave_fd_, error)) {
    Close();
    return false;
  }
  return true;
}

void PseudoTerminal::Close() {
  // Must come before slave_path_ is cleared: the link is removed only if its target equals that
  // path.
  RemoveLink();
  if (slave_fd_ >= 0) ::close(slave_fd_);
  if (master_fd_ >= 0) ::close(master_fd_);
  slave_fd_ = master_fd_ = -1;
  slave_path_.clear();
}

bool PseudoTerminal::Link(const std::string& link_path, std::string* error) {
  struct stat st {};
  if (lstat(link_path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      if (error) *error = link_path + ": exists and is not a symbolic link; not replacing it";
      return false;
    }
    // A link left behind is replaced, also when its pty number has been
    // given to another program since; one that another instance of this
    // program still serves is not: taking it over would cut that one off.
    const auto server = PtyGivenOutSince(link_path, st) ? std::nullopt : FindPtyServer(link_path);
    if (server && server->name == ProgramName(::getpid())) {
      std::array<char, PATH_MAX> target{};
      const ssize_t n = ::readlink(link_path.c_str(), target.data(), target.size() - 1);
      if (error) {
        *error = link_path + " -> " + std::string(target.data(), n > 0 ? static_cast<std::size_t>(n) : 0) +
                 " is served by " + server->name + " (process " + std::to_string(server->pid) + "); not replacing it";
      }
      return false;
    }
    if (::unlink(link_path.c_str()) != 0) {
      if (error) *error = ErrnoText(link_path, errno);
      return false;
    }
  }
  if (::symlink(slave_path_.c_str(), link_path.c_str()) != 0) {
    if (error) *error = ErrnoText(link_path, errno);
    return false;
  }
  link_path_ = link_path;
  return true;
}

void PseudoTerminal::RemoveLink() {
  if (link_path_.empty()) return;
  // Leave it alone if someone has pointed it elsewhere since.
  std::array<char, PATH_MAX> target{};
  const ssize_t n = ::readlink(link_path_.c_str(), target.data(), target.size() - 1);
  if (n >= 0 && std::string(target.data(), static_cast<std::size_t>(n)) == slave_path_) ::unlink(link_path_.c_str());
  link_path_.clear();
}

}  // namespace vuvi::sim
