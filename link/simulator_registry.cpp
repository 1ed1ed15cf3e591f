/*
 * Reads and cleans a folder of symbolic links that name running simulators. Listing and removal
 * both pass the folder through DistrustOf before reading an entry, then put entries to the same
 * test, Live, so what one leaves out as dead the other may unlink. Live goes from the link's name
 * to a process number, from its target to a device, and from the number to a program name under
 * proc_root. No state is kept between calls; each one reads the file system afresh.
 */
#include "link/simulator_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace vuvi::link {

namespace {

namespace fs = std::filesystem;

// Nine digits at most keep the value within a 32-bit pid_t, so strtol cannot overflow: "999999999"
// passes, "1234567890" does not. "0" is refused, while "007" gives 7.
std::optional<pid_t> PidOf(const std::string& name) {
  if (name.empty() || name.size() > 9 ||
      !std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  const long pid = std::strtol(name.c_str(), nullptr, 10);
  if (pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// For a process that is gone the open fails and getline leaves the name empty, which can't match
// kSimulatorProgram.
std::string ProgramOf(const std::string& proc_root, pid_t pid) {
  std::ifstream in(fs::path(proc_root) / std::to_string(pid) / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The entry's registration where it is a live one.
std::optional<RegisteredSimulator> Live(const fs::path& entry, const std::string& proc_root) {
  const auto pid = PidOf(entry.filename().string());
  if (!pid) return std::nullopt;
  std::error_code error;
  const fs::path device = fs::read_symlink(entry, error);
  // A relative target would be resolved by stat below against the working directory, not the
  // link's folder.
  if (error || !device.is_absolute()) return std::nullopt;
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return std::nullopt;
  const std::string program = ProgramOf(proc_root, *pid);
  if (program != kSimulatorProgram) return std::nullopt;
  return RegisteredSimulator{entry.string(), device.string(), *pid, program};
}

}  // namespace

std::string SimulatorDirectory() {
  // Only an absolute path is a runtime directory; anything else is ignored,
  // as the XDG base directory rules have it.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    return (fs::path(runtime) / "kwelosim").string();
  }
  return "/tmp/kwelosim-" + std::to_string(::geteuid());
}

std::string DistrustOf(const std::string& directory) {
  struct stat status {};
  // lstat looks at the name itself; stat would follow a link and report on its target.
  if (::lstat(directory.c_str(), &status) != 0) return directory + ": " + std::strerror(errno);
  if (S_ISLNK(status.st_mode)) return directory + " is a symbolic link";
  if (!S_ISDIR(status.st_mode)) return directory + " is not a folder";
  if (status.st_uid != ::geteuid()) return directory + " belongs to another user";
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return directory + " may be written by other users";
  return {};
}

std::string PrepareSimulatorDirectory(const std::string& directory) {
  // An existing name is no failure here: DistrustOf then decides whether it is a usable folder.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return directory + ": " + std::strerror(errno);
  return DistrustOf(directory);
}

std::vector<RegisteredSimulator> ListRegisteredSimulators(const std::string& directory, const std::string& proc_root) {
  std::vector<RegisteredSimulator> found;
  if (!DistrustOf(directory).empty()) return found;
  std::error_code error;
  // A folder that can't be opened gives an empty list; an error midway ends the loop and keeps
  // what was found.
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
    if (auto live = Live(entry->path(), proc_root)) found.push_back(std::move(*live));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return found;
}

int RemoveStaleRegistrations(const std::string& directory, const std::string& proc_root) {
  if (!DistrustOf(directory).empty()) return 0;
  int removed = 0;
  std::error_code error;
  // Collected first and unlinked after the loop, so the folder doesn't change while it is being
  // iterated.
  std::vector<fs::path> stale;
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
    // Only what a registration looks like: a link named by a number.
    if (!PidOf(entry->path().filename().string()) || !fs::is_symlink(entry->symlink_status())) continue;
    if (!Live(entry->path(), proc_root)) stale.push_back(entry->path());
  }
  for (const fs::path& entry : stale) removed += ::unlink(entry.c_str()) == 0 ? 1 : 0;
  return removed;
}

}  // namespace vuvi::link
