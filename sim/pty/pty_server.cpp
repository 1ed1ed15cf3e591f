#include "sim/pty/pty_server.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace vuvi::sim {

namespace {

// Slaves of the pty multiplexer (/dev/ptmx) carry these major numbers.
bool IsPtySlave(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

// The pty index that a master descriptor's fdinfo names ("tty-index: 3").
std::optional<unsigned> MasterIndex(const std::filesystem::path& fdinfo) {
  std::ifstream in(fdinfo);
  std::string line;
  constexpr std::string_view kKey = "tty-index:";
  while (std::getline(in, line)) {
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    try {
      return static_cast<unsigned>(std::stoul(line.substr(kKey.size())));
    } catch (...) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<PtyServer> FindPtyServer(const std::string& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0 || !IsPtySlave(st)) return std::nullopt;
  // The index within /dev/pts: minor bits spread over the major numbers.
  const unsigned index = (major(st.st_rdev) - 136) * 256 + minor(st.st_rdev);
  const pid_t self = ::getpid();

  // Processes come and go while they are looked at: every step may fail.
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
    const std::string pid_text = process->path().filename().string();
    if (pid_text.empty() || !std::isdigit(static_cast<unsigned char>(pid_text.front()))) continue;
    const auto pid = static_cast<pid_t>(std::strtol(pid_text.c_str(), nullptr, 10));
    if (pid == self) continue;
    std::error_code fd_error;  // also: a process of another user
    for (fs::directory_iterator fd(process->path() / "fd", fd_error); !fd_error && fd != end; fd.increment(fd_error)) {
      std::error_code link_error;
      const fs::path target = fs::read_symlink(fd->path(), link_error);
      if (link_error || target.filename() != "ptmx") continue;
      if (MasterIndex(process->path() / "fdinfo" / fd->path().filename()) == index) {
        return PtyServer{pid, ProgramName(pid)};
      }
    }
  }
  return std::nullopt;
}

std::string ProgramName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace vuvi::sim
