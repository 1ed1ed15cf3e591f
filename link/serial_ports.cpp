#include "link/serial_ports.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

#include "link/console_ttys.h"
#include "link/simulator_registry.h"

namespace vuvi::link {

namespace {

namespace fs = std::filesystem;

// The position in this array is the sort key for the kind, so reordering the entries reorders the
// list callers get.
constexpr std::array<std::string_view, 4> kKinds = {"ttyS", "ttyUSB", "ttyACM", "rfcomm"};

// True for an empty string too; the callers make sure beforehand that there is at least one
// character. The cast is needed because isdigit is undefined for negative char values.
bool AllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A tty name split for sorting: kind is an index into kKinds, and number is compared as a number,
// so that ttyUSB2 comes before ttyUSB10.
struct Candidate {
  std::size_t kind;
  unsigned long number;
  std::string name;
};

std::optional<Candidate> Classify(const std::string& name) {
  for (std::size_t kind = 0; kind < kKinds.size(); ++kind) {
    const std::string_view prefix = kKinds[kind];
    // A bare prefix is not a port: something must follow it. "ttySAC0" gets past this test for
    // ttyS, but "AC0" then fails the digit test.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // Nine digits fit an unsigned long even where that has 32 bits, so stoul cannot throw.
    if (digits.size() > 9 || !AllDigits(digits)) continue;
    return Candidate{kind, std::stoul(digits), name};
  }
  return std::nullopt;
}

// The first line of a sysfs attribute, without its newline; nothing where
// it is missing or empty.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  // White space alone has been trimmed to nothing and counts as absent, so a returned value is
  // never empty.
  if (line.empty()) return std::nullopt;
  return line;
}

// "188:0" from the tty's dev attribute.
std::optional<dev_t> DeviceNumber(const fs::path& tty) {
  const auto text = ReadAttribute(tty / "dev");
  if (!text) return std::nullopt;
  unsigned major_number = 0, minor_number = 0;
  char end = 0;
  // The trailing %c catches anything after the second number: "188:0" converts two items and
  // passes, "188:0x" converts three and is refused.
  if (std::sscanf(text->c_str(), "%u:%u%c", &major_number, &minor_number, &end) != 2) return std::nullopt;
  return makedev(major_number, minor_number);
}

// serial_core registers every port it may have, UART or not; the type
// says which chip answered the probe, 0 (PORT_UNKNOWN) for none.
bool HasUart(const fs::path& tty) {
  const auto type = ReadAttribute(tty / "type");
  // A type that is missing or not a number counts as no UART.
  return type && AllDigits(*type) && std::strtoul(type->c_str(), nullptr, 10) != 0;
}

// Leaves info untouched for a port with no USB device above it: the walk then ends at the root.
void AddUsbIdentity(const fs::path& tty, const fs::path& sysfs_root, SerialPortInfo& info) {
  std::error_code error;
  // The directories walked are canonical paths, so the root must be one as well, or the comparison
  // that ends the walk would miss it.
  const fs::path root = fs::canonical(sysfs_root, error);
  if (error) return;
  // The port's device sits below the USB interface, which sits below the
  // USB device: the nearest directory up with vendor and product ids.
  for (fs::path dir = fs::canonical(tty / "device", error); !error && dir != root && dir != dir.parent_path();
       dir = dir.parent_path()) {
    const auto vid = ReadAttribute(dir / "idVendor");
    const auto pid = ReadAttribute(dir / "idProduct");
    if (!vid || !pid) continue;
    info.vid = vid;
    info.pid = pid;
    // A device may lack any of these strings; that field is then empty while the ids still stand.
    info.manufacturer = ReadAttribute(dir / "manufacturer");
    info.product = ReadAttribute(dir / "product");
    info.serial = ReadAttribute(dir / "serial");
    return;
  }
}

// A failed read gives an empty path and so an empty name, which equals no subsystem.
std::string SubsystemOf(const fs::path& device) {
  std::error_code error;
  return fs::read_symlink(device / "subsystem", error).filename().string();
}

std::optional<std::string> DriverName(const fs::path& tty) {
  // Since Linux 6.5 serial_core puts devices of its own between the tty and
  // the hardware (bus serial-base, drivers "port" and "ctrl"): the driver
  // the user knows is the one above them.
  fs::path device = tty / "device";
  // Each ".." is resolved by the kernel after it has followed the "device" link, so it leads to
  // the parent of the real device, not back to the tty. Normalising the path as text would break
  // this.
  for (int level = 0; level < 2 && SubsystemOf(device) == "serial-base"; ++level) device /= "..";
  std::error_code error;
  const fs::path driver = fs::read_symlink(device / "driver", error);
  if (error || driver.filename().empty()) return std::nullopt;
  return driver.filename().string();
}

// Works backwards from the links: each by-id entry is resolved and kept if it ends at the same
// file as node, which may be a link itself.
std::optional<std::string> StablePath(const fs::path& node, const fs::path& dev_root) {
  std::error_code error;
  const fs::path target = fs::canonical(node, error);
  if (error) return std::nullopt;
  std::vector<fs::path> links;
  for (fs::directory_iterator entry(dev_root / "serial" / "by-id", error), end; !error && entry != end;
       entry.increment(error)) {
    // Each entry has its own error, so a dangling link is skipped; setting the iterator's error
    // would end the loop.
    std::error_code resolve_error;
    if (fs::canonical(entry->path(), resolve_error) == target && !resolve_error) links.push_back(entry->path());
  }
  if (links.empty()) return std::nullopt;
  // Several links may lead to one device. The smallest path makes the answer independent of the
  // directory's order.
  return std::min_element(links.begin(), links.end())->string();
}

// Falls back to the number as text when the group has no entry or its entry does not fit the
// buffer.
std::string GroupName(gid_t gid) {
  std::array<char, 4096> buffer{};
  group entry{};
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::to_string(gid);
  return found->gr_name;
}

// A node that cannot be examined leaves the access fields as they were: unknown, not refused.
void AddAccess(const fs::path& node, const SerialPortScan& scan, SerialPortInfo& info) {
  struct stat status {};
  if (::stat(node.c_str(), &status) != 0) return;
  info.accessible = scan.may_open ? scan.may_open(node.string()) : ::access(node.c_str(), R_OK | W_OK) == 0;
  constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
  // The group is named only where membership would help: this user is refused, yet the group may
  // both read and write. Mode 0660 qualifies, 0640 does not.
  if (!*info.accessible && (status.st_mode & kGroupReadWrite) == kGroupReadWrite) {
    info.access_group = GroupName(status.st_gid);
  }
}

// Which processes have any of the device nodes open, as far as /proc
// shows their descriptors to this user: by the path each descriptor's link
// names. Nothing is opened, and no file behind a descriptor is looked at
// (a stat() could hang on a dead network file system).
struct ProcessUser {
  std::string pid;
  std::string name;  // "name, process N"
};
struct ProcessUsers {
  std::map<std::string, std::vector<ProcessUser>> users;  // by node path
  bool unseen = false;                                    // some process could not be looked at
};

ProcessUsers FindProcessUsers(const fs::path& proc_root, const std::set<std::string>& nodes) {
  ProcessUsers found;
  std::error_code error;
  for (fs::directory_iterator process(proc_root, error), end; !error && process != end; process.increment(error)) {
    const std::string pid = process->path().filename().string();
    if (pid.empty() || !AllDigits(pid)) continue;
    std::set<std::string> open_here;
    std::error_code fd_error;
    for (fs::directory_iterator fd(process->path() / "fd", fd_error); !fd_error && fd != end; fd.increment(fd_error)) {
      std::error_code link_error;
      const std::string target = fs::read_symlink(fd->path(), link_error).string();
      if (!link_error && nodes.count(target)) open_here.insert(target);
    }
    // A process that ended meanwhile held nothing.
    if (fd_error && fd_error != std::errc::no_such_file_or_directory) found.unseen = true;
    if (open_here.empty()) continue;
    const std::string name = ReadAttribute(process->path() / "comm").value_or("?") + ", process " + pid;
    for (const std::string& node : open_here) found.users[node].push_back({pid, name});
  }
  if (error) found.unseen = true;
  return found;
}

// server: the simulator that serves a simulated terminal, which keeps it
// open itself and is no user of it.
std::optional<std::string> InUseBy(std::optional<dev_t> device, const std::string& node, const SerialPortScan& scan,
                                   const ProcessUsers& processes, const std::string& server = {}) {
  std::vector<std::string> holders;
  if (const auto holder = device ? PortLockHolder(*device, scan.lock_directory) : std::nullopt) {
    holders.push_back(holder->empty() ? "another program (its lock file does not say which)" : *holder);
  }
  if (const auto it = processes.users.find(node); it != processes.users.end()) {
    for (const ProcessUser& user : it->second) {
      if (user.pid == server) continue;
      if (std::find(holders.begin(), holders.end(), user.name) == holders.end()) holders.push_back(user.name);
    }
  }
  if (holders.empty()) return processes.unseen || !device ? std::nullopt : std::optional<std::string>("");
  std::string text;
  for (const std::string& holder : holders) text += (text.empty() ? "" : "; ") + holder;
  return text;
}

// One line of the list while it is gathered.
struct Entry {
  SerialPortInfo info;
  std::string node;             // the real path of the device node; "" without one
  std::optional<dev_t> number;  // the device number, where known
  std::string server;           // of a simulated terminal: its simulator's process number
};

std::vector<Entry> SerialEntries(const SerialPortScan& scan) {
  const fs::path sysfs_root(scan.sysfs_root);
  const fs::path dev_root(scan.dev_root);
  std::vector<Candidate> candidates;
  std::error_code error;
  for (fs::directory_iterator entry(sysfs_root / "class" / "tty", error), end; !error && entry != end;
       entry.increment(error)) {
    auto candidate = Classify(entry->path().filename().string());
    if (!candidate) continue;
    if (kKinds[candidate->kind] == "ttyS" && !HasUart(entry->path())) continue;
    candidates.push_back(std::move(*candidate));
  }
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.kind, a.number) < std::tie(b.kind, b.number);
  });

  std::vector<Entry> entries;
  for (const Candidate& candidate : candidates) {
    const fs::path tty = sysfs_root / "class" / "tty" / candidate.name;
    const fs::path node = dev_root / candidate.name;
    Entry entry;
    entry.info.path = node.string();
    entry.info.stable_path = StablePath(node, dev_root);
    entry.info.driver = DriverName(tty);
    AddUsbIdentity(tty, sysfs_root, entry.info);
    // The kernel names an open device by its real path, whichever link it
    // was opened through.
    std::error_code resolve_error;
    entry.node = fs::canonical(node, resolve_error).string();
    if (resolve_error) entry.node.clear();
    entry.number = DeviceNumber(tty);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<Entry> SimulatedEntries(const SerialPortScan& scan) {
  std::vector<Entry> entries;
  const std::string directory = scan.simulator_directory.value_or(SimulatorDirectory());
  for (const RegisteredSimulator& simulator : ListRegisteredSimulators(directory, scan.proc_root)) {
    Entry entry;
    entry.info.kind = kwelo::PortKind::Simulated;
    entry.info.path = simulator.device;
    entry.info.served_by = simulator.program + ", process " + std::to_string(simulator.pid);
    std::error_code resolve_error;
    entry.node = fs::canonical(simulator.device, resolve_error).string();
    if (resolve_error) entry.node.clear();
    struct stat status {};
    if (::stat(simulator.device.c_str(), &status) == 0) entry.number = status.st_rdev;
    entry.server = std::to_string(simulator.pid);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const SerialPortScan& scan) {
  std::vector<Entry> entries = SerialEntries(scan);
  for (Entry& simulated : SimulatedEntries(scan)) entries.push_back(std::move(simulated));

  std::set<std::string> nodes;
  std::set<dev_t> numbers;
  for (const Entry& entry : entries) {
    if (!entry.node.empty()) nodes.insert(entry.node);
    if (entry.number) numbers.insert(*entry.number);
  }
  const ProcessUsers processes = nodes.empty() ? ProcessUsers{} : FindProcessUsers(scan.proc_root, nodes);
  const auto consoles = entries.empty() ? std::nullopt : KernelConsoles(scan.sysfs_root, scan.proc_root);
  const auto sessions = numbers.empty() ? std::nullopt : SessionsOn(numbers, scan.proc_root);

  std::vector<SerialPortInfo> ports;
  for (Entry& entry : entries) {
    SerialPortInfo& info = entry.info;
    info.in_use_by = InUseBy(entry.number, entry.node, scan, processes, entry.server);
    if (entry.number && consoles) info.console = consoles->count(*entry.number) > 0;
    if (entry.number && sessions) {
      const auto it = sessions->find(*entry.number);
      info.login = it == sessions->end() ? std::string() : it->second;
    }
    AddAccess(info.path, scan, info);
    ports.push_back(std::move(info));
  }
  return ports;
}

// Only these two roots change; the process tree and the lock directory stay at the struct's
// defaults.
std::vector<SerialPortInfo> ListSerialPorts(const std::string& sysfs_root, const std::string& dev_root) {
  SerialPortScan scan;
  scan.sysfs_root = sysfs_root;
  scan.dev_root = dev_root;
  return ListSerialPorts(scan);
}

std::optional<std::string> StableNameOf(const std::string& device_path, const std::string& dev_root) {
  return StablePath(device_path, dev_root);
}

std::string WithStableName(const std::string& device_path, const std::string& dev_root) {
  const std::optional<std::string> stable = StableNameOf(device_path, dev_root);
  // This compares text, so a path through some other link still gets the by-id name added.
  if (!stable || *stable == device_path) return device_path;
  return device_path + " (" + *stable + ")";
}

}  // namespace vuvi::link
