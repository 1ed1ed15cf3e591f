/*
 * Finds out whether a character device is already a kernel console or a session's controlling
 * terminal, by reading text files under the given proc and sysfs roots, without opening the
 * device. OwnersOf turns a path into a device number, then asks KernelConsoles and SessionsOn
 * about it. All matching is done on dev_t rather than on names, so each source (a "major:minor"
 * text, a tty name, a packed stat field) is first converted to one. The roots are parameters, so
 * another directory tree can stand in for the real ones.
 */
#include "link/console_ttys.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace vuvi::link {

namespace {

namespace fs = std::filesystem;

// /dev/console itself: whatever it stands for, it is the console.
const dev_t kConsoleDevice = makedev(5, 1);

std::optional<dev_t> ParseDeviceNumber(const std::string& text) {
  unsigned major_number = 0, minor_number = 0;
  char end = 0;
  // The trailing %c makes leftovers count: "4:64" converts 2 fields and passes, "4:64x" converts 3
  // and is rejected.
  if (std::sscanf(text.c_str(), "%u:%u%c", &major_number, &minor_number, &end) != 2) return std::nullopt;
  return makedev(major_number, minor_number);
}

std::optional<dev_t> SysfsDeviceNumber(const fs::path& sysfs_root, const std::string& name) {
  // A name from a file is not let to climb out of class/tty.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  std::ifstream in(sysfs_root / "class" / "tty" / name / "dev");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return ParseDeviceNumber(line);
}

// An empty name is no number. The cast keeps isdigit defined for bytes above 127, which may be
// negative as char.
bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The fields of /proc/PID/stat that matter here. The name stands in
// parentheses and may itself hold spaces and parentheses: the fields
// resume after the last ')'.
struct ProcessStat {
  std::string name;
  long session = 0;
  dev_t tty = 0;
};

std::optional<ProcessStat> ReadStat(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long parent = 0, group = 0, session = 0, tty_nr = 0;
  // A line cut short is treated like tty_nr 0: the process is still returned, with tty 0 for no
  // controlling terminal.
  if (!(rest >> state >> parent >> group >> session >> tty_nr) || tty_nr == 0) {
    return ProcessStat{text.substr(open + 1, close - open - 1), session, 0};
  }
  // The kernel's encoding: minor bits 0-7 and 20-31, major bits 8-19.
  const auto nr = static_cast<unsigned long>(tty_nr);
  // Example: 1088 is 0x440, giving major 4 and minor 64; 0x100440 gives minor 320, its bit 20
  // landing on bit 8. The masks also drop the sign extension of a negative tty_nr.
  const unsigned major_number = (nr >> 8) & 0xfff;
  const unsigned minor_number = (nr & 0xff) | ((nr >> 12) & 0xfff00);
  return ProcessStat{text.substr(open + 1, close - open - 1), session, makedev(major_number, minor_number)};
}

std::string Named(const std::string& name, const std::string& pid) {
  return name + ", process " + pid;
}

}  // namespace

std::optional<std::set<dev_t>> KernelConsoles(const std::string& sysfs_root, const std::string& proc_root) {
  bool known = false;
  std::set<dev_t> consoles{kConsoleDevice};
  // "ttyS0                -W- (EC p a)    4:64": the number comes last.
  if (std::ifstream in(fs::path(proc_root) / "consoles"); in) {
    known = true;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string name, word, last;
      words >> name;
      while (words >> word) last = word;
      // Where the last word is no device number, the console's name is looked up in sysfs instead.
      if (const auto number = ParseDeviceNumber(last)) {
        consoles.insert(*number);
      } else if (const auto by_name = SysfsDeviceNumber(sysfs_root, name)) {
        consoles.insert(*by_name);
      }
    }
  }
  // "tty0 ttyS0": the names of the active consoles.
  if (std::ifstream in(fs::path(sysfs_root) / "class" / "tty" / "console" / "active"); in) {
    known = true;
    for (std::string name; in >> name;) {
      if (const auto number = SysfsDeviceNumber(sysfs_root, name)) consoles.insert(*number);
    }
  }
  // One readable source is enough. With neither, the answer is unknown, which differs from a set
  // holding only /dev/console.
  if (!known) return std::nullopt;
  return consoles;
}

std::optional<std::map<dev_t, std::string>> SessionsOn(const std::set<dev_t>& devices, const std::string& proc_root) {
  struct Found {
    std::vector<std::string> leaders;
    std::string first;  // the first process seen on it, for a session without its leader
  };
  std::map<dev_t, Found> found;
  std::error_code error;
  fs::directory_iterator process(proc_root, error);
  if (error) return std::nullopt;
  // Processes come and go while they are looked at: one that is gone is skipped.
  std::vector<std::pair<long, std::string>> pids;
  // A failed increment does not throw; it ends the walk, and the processes gathered so far are
  // still examined.
  for (const fs::directory_iterator end; process != end; process.increment(error)) {
    if (error) break;
    const std::string pid = process->path().filename().string();
    // At most nine digits fit a 32-bit long, so stol cannot overflow.
    if (AllDigits(pid) && pid.size() < 10) pids.emplace_back(std::stol(pid), pid);
  }
  // Numeric order puts 99 before 812, so the leaders' order and the choice of first do not depend
  // on the directory's order.
  std::sort(pids.begin(), pids.end());
  for (const auto& [number, pid] : pids) {
    const auto stat = ReadStat(fs::path(proc_root) / pid / "stat");
    if (!stat || stat->tty == 0 || !devices.count(stat->tty)) continue;
    Found& on = found[stat->tty];
    // A session's id is the process id of its leader.
    if (stat->session == number) on.leaders.push_back(Named(stat->name, pid));
    if (on.first.empty()) on.first = Named(stat->name, pid);
  }
  std::map<dev_t, std::string> sessions;
  for (const auto& [device, on] : found) {
    std::string text;
    for (const std::string& leader : on.leaders) text += (text.empty() ? "" : "; ") + leader;
    sessions[device] = text.empty() ? on.first : text;
  }
  return sessions;
}

TtyOwners OwnersOf(const std::string& device_path, const std::string& sysfs_root, const std::string& proc_root) {
  struct stat status {};
  // stat follows symbolic links, so a link and its target give the same st_rdev.
  if (::stat(device_path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return {};
  TtyOwners owners;
  const auto consoles = KernelConsoles(sysfs_root, proc_root);
  // Device 5:1 counts as the console even when KernelConsoles returns nothing.
  owners.console = status.st_rdev == kConsoleDevice || (consoles && consoles->count(status.st_rdev));
  if (const auto sessions = SessionsOn({status.st_rdev}, proc_root)) {
    if (const auto it = sessions->find(status.st_rdev); it != sessions->end()) owners.login = it->second;
  }
  return owners;
}

}  // namespace vuvi::link
