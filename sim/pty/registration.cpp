#include "sim/pty/registration.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "link/simulator_registry.h"

namespace vuvi::sim {

bool Registration::Register(const std::string& device, const std::string& directory, std::string* error) {
  Withdraw();
  const std::string entry = directory + "/" + std::to_string(::getpid());
  // Another simulator ending meanwhile removes the folder once it is
  // empty: then it is made again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (const std::string distrust = link::PrepareSimulatorDirectory(directory); !distrust.empty()) {
      if (error) *error = distrust;
      return false;
    }
    link::RemoveStaleRegistrations(directory);
    // An entry of this process number is a stale one that looked alive:
    // its number was this very process's.
    ::unlink(entry.c_str());
    if (::symlink(device.c_str(), entry.c_str()) == 0) {
      entry_ = entry;
      device_ = device;
      directory_ = directory;
      return true;
    }
    if (errno != ENOENT) break;
  }
  if (error) *error = entry + ": " + std::strerror(errno);
  return false;
}

void Registration::Withdraw() {
  if (entry_.empty()) return;
  std::array<char, PATH_MAX> target{};
  const ssize_t n = ::readlink(entry_.c_str(), target.data(), target.size() - 1);
  if (n >= 0 && std::string(target.data(), static_cast<std::size_t>(n)) == device_) ::unlink(entry_.c_str());
  // Fails, as it should, while other simulators are registered.
  ::rmdir(directory_.c_str());
  entry_.clear();
}

}  // namespace vuvi::sim
