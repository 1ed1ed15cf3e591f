// Terminals that belong to someone already: the kernel console, which the
// kernel writes its messages to (and where a login prompt usually waits),
// and the controlling terminal of a session (a getty, a login shell). A
// request frame sent there lands in the kernel's log or in someone's shell.
// Found from /proc and sysfs without opening anything, as any user may.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace vuvi::link {

// The device numbers the kernel console writes to, from /proc/consoles and
// sysfs's console/active; nothing when neither can be read.
std::optional<std::set<dev_t>> KernelConsoles(const std::string& sysfs_root = "/sys",
                                              const std::string& proc_root = "/proc");

// For each of the devices that is some session's controlling terminal: the
// session leaders on it ("agetty, process 812", several joined by "; "),
// or the first process on it where its leader is gone. Nothing when /proc
// cannot be read.
std::optional<std::map<dev_t, std::string>> SessionsOn(const std::set<dev_t>& devices,
                                                       const std::string& proc_root = "/proc");

// What stands in the way of sending to one device.
struct TtyOwners {
  bool console = false;
  std::string login;  // as SessionsOn names it; "" for none
  bool Any() const { return console || !login.empty(); }
};

// For the device a path names (through any links); nothing found for a
// path that is no character device.
TtyOwners OwnersOf(const std::string& device_path, const std::string& sysfs_root = "/sys",
                   const std::string& proc_root = "/proc");

}  // namespace vuvi::link
