#include "link/port_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <utility>

namespace vuvi::link {

namespace {

constexpr std::size_t kMaxHolderText = 64;

// Each try that loses its file to a program releasing it starts again; a
// claim lost this many times in a row is as good as held.
constexpr int kLockAttempts = 64;
// A lister (PortLockHolder) holds its shared lock for microseconds; a taker
// that meets it looks again this often and this many times before it
// believes the port held.
constexpr timespec kListerStep{0, 1'000'000};
constexpr int kListerLooks = 20;

constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

// True while path still names the file that status describes: a program
// releasing its claim removes the file, and another may create a new one.
bool PathNamesFile(const std::string& path, const struct stat& status) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0 && now.st_dev == status.st_dev && now.st_ino == status.st_ino;
}

// The directory is writable by everyone: nothing there is followed or
// waited on (O_NOFOLLOW, O_NONBLOCK for a FIFO), and a file that exists is
// opened without O_CREAT, which protected_regular refuses for another
// user's file in a sticky directory.
int OpenLockFile(const std::string& path) {
  constexpr int kFlags = kOpenFlags;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | kFlags);
    if (fd >= 0) return fd;
    // Another user's file: a descriptor for reading locks as well.
    if (errno == EACCES) return ::open(path.c_str(), O_RDONLY | kFlags);
    if (errno != ENOENT) return -1;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// "vuvictl, process 4711" from the file's "4711 vuvictl"; nothing for
// anything else, which may have been put there by anyone.
std::string ReadHolder(int fd) {
  std::array<char, kMaxHolderText> buffer{};
  const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), 0);
  if (n <= 0) return {};
  const std::string text(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t space = text.find(' ');
  const std::size_t end = text.find('\n');
  if (space == 0 || space == std::string::npos || end == std::string::npos || end <= space + 1) return {};
  const std::string pid = text.substr(0, space);
  const std::string name = text.substr(space + 1, end - space - 1);
  for (char c : pid)
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return {};
  return name + ", process " + pid;
}

}  // namespace

PortLock::~PortLock() {
  Release();
}

PortLock::PortLock(PortLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), after_open_(std::move(other.after_open_)) {}

PortLock& PortLock::operator=(PortLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    after_open_ = std::move(other.after_open_);
  }
  return *this;
}

void PortLock::Release() {
  if (fd_ < 0) return;
  // Removed while still locked, so no one can lock it in between; whoever
  // opened it meanwhile finds it gone from the path once they hold it, and
  // tries again. Another user's file in the sticky directory stays.
  struct stat file {};
  if (::fstat(fd_, &file) == 0 && PathNamesFile(path_, file)) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

PortLock::Outcome PortLock::Take(const std::string& device_path, const std::string& directory, std::string* holder) {
  Release();
  struct stat device {};
  if (directory.empty() || ::stat(device_path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
    return Outcome::Unavailable;
  }
  const std::string path = PortLockPath(directory, device.st_rdev);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    const int fd = OpenLockFile(path);
    if (fd < 0) return Outcome::Unavailable;
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
      ::close(fd);
      return Outcome::Unavailable;
    }
    if (after_open_) after_open_();
    int looks = 0;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const bool held = errno == EWOULDBLOCK;
      if (held && ++looks < kListerLooks) {
        ::nanosleep(&kListerStep, nullptr);
        continue;
      }
      if (held && holder) *holder = ReadHolder(fd);
      ::close(fd);
      return held ? Outcome::Held : Outcome::Unavailable;
    }
    if (!PathNamesFile(path, file)) {
      ::close(fd);  // the lock of a file already removed claims nothing
      continue;
    }
    const std::string text = std::to_string(::getpid()) + " " + program_invocation_short_name + "\n";
    // A file of another user's cannot say who holds it now; the lock still holds.
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
    }
    fd_ = fd;
    path_ = path;
    return Outcome::Taken;
  }
  return Outcome::Held;
}

std::string PortLockPath(const std::string& directory, dev_t device) {
  return directory + "/vuvi-port-" + std::to_string(major(device)) + "-" + std::to_string(minor(device)) + ".lock";
}

std::optional<std::string> PortLockHolder(dev_t device, const std::string& directory) {
  const int fd = ::open(PortLockPath(directory, device).c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> holder;
  struct stat file {};
  // A shared lock taken for a moment only, and only where a file is left:
  // a free port has none.
  if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
    int result;
    while ((result = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0 && errno == EWOULDBLOCK) holder = ReadHolder(fd);
  }
  ::close(fd);
  return holder;
}

}  // namespace vuvi::link
