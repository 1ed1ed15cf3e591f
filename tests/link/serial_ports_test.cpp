// The device list on made-up sysfs, /dev and /proc trees, linked as the
// kernel and udev link them, and a made-up folder of simulators.
#include "link/serial_ports.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "link/simulator_registry.h"

namespace vuvi::link {
namespace {

namespace fs = std::filesystem;

class SerialPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(root_), nullptr);
    for (const char* dir : {"sys/class/tty", "sys/bus/usb-serial/drivers/ftdi_sio", "sys/bus/usb/drivers/cdc_acm",
                            "sys/bus/platform/drivers/serial8250", "sys/bus/pnp/drivers/serial", "dev/serial/by-id",
                            "proc", "locks", "run/kwelosim"}) {
      fs::create_directories(Path(dir));
    }
    // 8250 ports: one found by PNP below serial_core's port and controller
    // devices (Linux 6.5 on), one that serial_core registered with no UART behind it.
    fs::create_directories(Path("sys/bus/serial-base/drivers/port"));
    fs::create_directories(Path("sys/bus/serial-base/drivers/ctrl"));
    Port("sys/devices/pnp0/00:04/00:04:0/00:04:0.0", "ttyS0", "4:64", "4", "sys/bus/serial-base/drivers/port");
    Link("sys/devices/pnp0/00:04/00:04:0/driver", "sys/bus/serial-base/drivers/ctrl");
    Link("sys/devices/pnp0/00:04/driver", "sys/bus/pnp/drivers/serial");
    for (const char* device : {"sys/devices/pnp0/00:04/00:04:0/00:04:0.0", "sys/devices/pnp0/00:04/00:04:0"}) {
      Link(std::string(device) + "/subsystem", "sys/bus/serial-base");
    }
    Port("sys/devices/platform/serial8250", "ttyS1", "4:65", "0", "sys/bus/platform/drivers/serial8250");
    Port("sys/devices/platform/serial8250", "ttyS2", "4:66", "4", "");
    Port("sys/devices/platform/serial8250", "ttyS10", "4:74", "4", "");
    // Below the root hub, which has ids of its own.
    const std::string hub = "sys/devices/pci0000:00/0000:00:14.0/usb1";
    Attributes(hub, {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"product", "xHCI Host Controller"}});
    Attributes(hub + "/1-2", {{"idVendor", "0403"},
                              {"idProduct", "6001"},
                              {"manufacturer", "FTDI"},
                              {"product", "FT232R USB UART"},
                              {"serial", "A10K1234"}});
    Attributes(hub + "/1-2/1-2:1.0", {{"bInterfaceClass", "ff"}});
    // usb-serial: the port is a device of its own below the interface.
    Port(hub + "/1-2/1-2:1.0/ttyUSB0", "ttyUSB0", "188:0", "", "sys/bus/usb-serial/drivers/ftdi_sio");
    // cdc_acm: the interface itself is the tty's device. No product string.
    Attributes(hub + "/1-3", {{"idVendor", "2341"},
                              {"idProduct", "0043"},
                              {"manufacturer", "Arduino (www.arduino.cc)"},
                              {"serial", "7563"}});
    Port(hub + "/1-3/1-3:1.0", "ttyACM0", "166:0", "", "sys/bus/usb/drivers/cdc_acm");
    // Virtual ttys have no device link at all.
    for (const auto& [name, number] :
         {std::pair{"rfcomm0", "216:0"}, std::pair{"tty0", "4:0"}, std::pair{"ttyprintk", "5:3"}}) {
      Attributes(std::string("sys/devices/virtual/tty/") + name, {{"dev", number}});
      Link(std::string("sys/class/tty/") + name, std::string("sys/devices/virtual/tty/") + name);
    }
    for (const char* node : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB0", "ttyACM0"}) {
      std::ofstream(Path(std::string("dev/") + node));
      fs::permissions(Path(std::string("dev/") + node), fs::perms(0660));
    }
    Link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", "dev/ttyUSB0");
    Link("dev/serial/by-id/usb-gone-if00-port0", "dev/ttyUSB9");
    // A process of this user with nothing of ours open.
    Process(200, "bash", "/dev/zero");

    scan.sysfs_root = Path("sys");
    scan.dev_root = Path("dev");
    scan.proc_root = Path("proc");
    scan.lock_directory = Path("locks");
    fs::permissions(Path("run/kwelosim"), fs::perms::owner_all);
    scan.simulator_directory = Path("run/kwelosim");
  }
  void TearDown() override {
    for (int fd : held_locks_) ::close(fd);
    fs::remove_all(root_);
  }

  std::string Path(const std::string& relative) const { return std::string(root_) + "/" + relative; }

  // A relative symlink, as sysfs and udev make them.
  void Link(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(Path(from)).parent_path());
    fs::create_symlink(fs::relative(Path(to), fs::path(Path(from)).parent_path()), Path(from));
  }

  void Attributes(const std::string& dir, std::initializer_list<std::pair<const char*, std::string>> values) {
    fs::create_directories(Path(dir));
    for (const auto& [name, value] : values) std::ofstream(Path(dir + "/" + name)) << value << "\n";
  }

  // device: the directory the tty's device link names; type "" for none.
  void Port(const std::string& device, const std::string& name, const std::string& number, const std::string& type,
            const std::string& driver) {
    const std::string tty = device + "/tty/" + name;
    Attributes(tty, {{"dev", number}});
    if (!type.empty()) Attributes(tty, {{"type", type}});
    Link(tty + "/device", device);
    if (!driver.empty() && !fs::is_symlink(Path(device + "/driver"))) Link(device + "/driver", driver);
    Link("sys/class/tty/" + name, tty);
  }

  // A process with one file open: its descriptor links to the real path.
  void Process(int pid, const std::string& name, const std::string& open_file) {
    const std::string dir = "proc/" + std::to_string(pid);
    Attributes(dir, {{"comm", name}});
    fs::create_directories(Path(dir + "/fd"));
    fs::create_symlink(fs::canonical(open_file), Path(dir + "/fd/3"));
  }

  // tty_nr as the kernel encodes a device number in /proc/PID/stat.
  static long TtyNr(unsigned major_number, unsigned minor_number) {
    return static_cast<long>((minor_number & 0xff) | (major_number << 8) | ((minor_number & ~0xffu) << 12));
  }

  // A process's stat line: its name in parentheses, then state, parent,
  // group, session and controlling terminal (0 for none).
  void Stat(int pid, const std::string& name, int session, long tty_nr) {
    const std::string dir = "proc/" + std::to_string(pid);
    fs::create_directories(Path(dir));
    std::ofstream(Path(dir + "/stat")) << pid << " (" << name << ") S 1 " << session << " " << session << " " << tty_nr
                                       << " -1 4194560 0 0 0 0\n";
  }

  void HoldLock(const std::string& number, const std::string& content) {
    const std::string path = Path("locks/vuvi-port-" + number + ".lock");
    std::ofstream(path) << content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    held_locks_.push_back(fd);
  }

  const SerialPortInfo& Find(const std::vector<SerialPortInfo>& ports, const std::string& name) {
    for (const auto& port : ports)
      if (port.path == Path("dev/" + name)) return port;
    ADD_FAILURE() << name << " not listed";
    static const SerialPortInfo none;
    return none;
  }

  SerialPortScan scan;

 private:
  char root_[40] = "/tmp/vuvi-serial-ports-XXXXXX";
  std::vector<int> held_locks_;
};

TEST_F(SerialPortsTest, ListsUartsUsbAndBluetoothPortsInOrder) {
  std::vector<std::string> paths;
  for (const auto& port : ListSerialPorts(scan)) paths.push_back(port.path);
  EXPECT_EQ(paths, (std::vector<std::string>{Path("dev/ttyS0"), Path("dev/ttyS2"), Path("dev/ttyS10"),
                                             Path("dev/ttyUSB0"), Path("dev/ttyACM0"), Path("dev/rfcomm0")}));
  // The two-root form finds the same devices (and the user's simulators).
  std::size_t devices = 0;
  for (const auto& port : ListSerialPorts(scan.sysfs_root, scan.dev_root))
    devices += port.kind == kwelo::PortKind::Serial ? 1 : 0;
  EXPECT_EQ(devices, paths.size());
}

TEST_F(SerialPortsTest, NamesDriverUsbIdentityAndStablePath) {
  using Text = std::optional<std::string>;
  const struct {
    const char* name;
    Text stable, driver, vid, pid, manufacturer, product, serial;
  } cases[] = {
      {"ttyS0", {}, "serial", {}, {}, {}, {}, {}},
      {"ttyS2", {}, "serial8250", {}, {}, {}, {}, {}},
      {"ttyUSB0", Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"), "ftdi_sio", "0403", "6001",
       "FTDI", "FT232R USB UART", "A10K1234"},
      {"ttyACM0", {}, "cdc_acm", "2341", "0043", "Arduino (www.arduino.cc)", {}, "7563"},
      {"rfcomm0", {}, {}, {}, {}, {}, {}, {}},
  };
  const auto ports = ListSerialPorts(scan);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SerialPortInfo& port = Find(ports, c.name);
    EXPECT_EQ(port.stable_path, c.stable);
    EXPECT_EQ(port.driver, c.driver);
    EXPECT_EQ(port.vid, c.vid);
    EXPECT_EQ(port.pid, c.pid);
    EXPECT_EQ(port.manufacturer, c.manufacturer);
    EXPECT_EQ(port.product, c.product);
    EXPECT_EQ(port.serial, c.serial);
  }
}

TEST_F(SerialPortsTest, InUseByOurLockAndByOpenDescriptors) {
  HoldLock("166-0", "4711 vuvictl\n");
  HoldLock("188-0", "");  // held, but the file does not tell by whom
  // Held by our lock and open in the process too: named once.
  HoldLock("4-66", "100 minicom\n");
  Process(100, "minicom", Path("dev/ttyS2"));
  // Opened through its stable link: the kernel names the real path.
  Process(101, "screen", Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"));
  // A lock file left by a program that was killed holds nothing.
  std::ofstream(Path("locks/vuvi-port-4-64.lock")) << "99 vuvictl\n";

  auto ports = ListSerialPorts(scan);
  EXPECT_EQ(Find(ports, "ttyACM0").in_use_by, "vuvictl, process 4711");
  EXPECT_EQ(Find(ports, "ttyUSB0").in_use_by,
            "another program (its lock file does not say which); screen, process 101");
  EXPECT_EQ(Find(ports, "ttyS2").in_use_by, "minicom, process 100");
  EXPECT_EQ(Find(ports, "ttyS0").in_use_by, "");
  EXPECT_EQ(Find(ports, "rfcomm0").in_use_by, "");

  // A process whose descriptors cannot be read: free ports become unknown.
  fs::create_directories(Path("proc/300"));
  std::ofstream(Path("proc/300/fd")) << "";
  ports = ListSerialPorts(scan);
  EXPECT_EQ(Find(ports, "ttyS0").in_use_by, std::nullopt);
  EXPECT_EQ(Find(ports, "ttyACM0").in_use_by, "vuvictl, process 4711");
}

TEST_F(SerialPortsTest, AccessAndTheGroupToJoin) {
  // As root everything may be opened; the check is replaced to see the rest.
  scan.may_open = [this](const std::string& node) {
    return node != Path("dev/ttyUSB0") && node != Path("dev/ttyACM0");
  };
  fs::permissions(Path("dev/ttyACM0"), fs::perms(0600));
  const auto ports = ListSerialPorts(scan);
  EXPECT_EQ(Find(ports, "ttyS0").accessible, true);
  EXPECT_EQ(Find(ports, "ttyS0").access_group, "");
  EXPECT_EQ(Find(ports, "ttyUSB0").accessible, false);
  const group* own = ::getgrgid(::getegid());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(Find(ports, "ttyUSB0").access_group, own->gr_name);
  EXPECT_EQ(Find(ports, "ttyACM0").accessible, false);
  EXPECT_EQ(Find(ports, "ttyACM0").access_group, "") << "the group may not open it either";
  EXPECT_EQ(Find(ports, "rfcomm0").accessible, std::nullopt) << "no device node";

  // access(2) itself: the test's own files are readable and writable.
  scan.may_open = nullptr;
  EXPECT_EQ(Find(ListSerialPorts(scan), "ttyUSB0").accessible, true);
}

// Messages name a device by its path and, where udev made one, its stable
// name; a path that is the stable name, or has none, stands alone.
TEST_F(SerialPortsTest, MessagesShowTheStableNameBesideThePath) {
  const std::string stable = Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0");
  EXPECT_EQ(WithStableName(Path("dev/ttyUSB0"), Path("dev")), Path("dev/ttyUSB0") + " (" + stable + ")");
  EXPECT_EQ(WithStableName(stable, Path("dev")), stable);
  EXPECT_EQ(WithStableName(Path("dev/ttyS0"), Path("dev")), Path("dev/ttyS0"));
  EXPECT_EQ(WithStableName(Path("dev/ttyUSB9"), Path("dev")), Path("dev/ttyUSB9"));
}

TEST_F(SerialPortsTest, NothingWhereSysfsHasNoTtys) {
  scan.sysfs_root = Path("nowhere");
  EXPECT_TRUE(ListSerialPorts(scan).empty());
}

// The kernel console is told by /proc/consoles (its number, or its name
// where a console line has none) and by sysfs's active list; unknown only
// where neither can be read.
TEST_F(SerialPortsTest, TheKernelConsoleFromEitherSource) {
  using Names = std::optional<std::vector<std::string>>;
  const struct {
    const char* what;
    const char* consoles;  // /proc/consoles, nullptr for none
    const char* active;    // sysfs class/tty/console/active, nullptr for none
    Names expected;
  } cases[] = {
      {"by number", "ttyS0                -W- (EC p a)    4:64\n", nullptr, Names{{"ttyS0"}}},
      {"by name, no number", "netcon0              -W- (E)\nttyUSB0              -W- (E p)\n", nullptr,
       Names{{"ttyUSB0"}}},
      {"sysfs alone", nullptr, "tty0 ttyS2\n", Names{{"ttyS2"}}},
      {"both", "ttyS0 -W- (EC p a) 4:64\n", "ttyS0 ttyACM0\n", Names{{"ttyS0", "ttyACM0"}}},
      {"none of ours", "tty0 -WU (EC p  ) 4:1\n", "", Names{std::vector<std::string>{}}},
      {"neither readable", nullptr, nullptr, Names{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("proc/consoles"));
    fs::remove(Path("sys/class/tty/console/active"));
    if (c.consoles) std::ofstream(Path("proc/consoles")) << c.consoles;
    if (c.active) Attributes("sys/class/tty/console", {{"active", c.active}});
    for (const auto& port : ListSerialPorts(scan)) {
      const std::string name = fs::path(port.path).filename().string();
      SCOPED_TRACE(name);
      if (!c.expected) {
        EXPECT_EQ(port.console, std::nullopt);
      } else if (name == "rfcomm0") {
        EXPECT_EQ(port.console, false) << "known by its number from sysfs like the others";
      } else {
        const bool listed = std::find(c.expected->begin(), c.expected->end(), name) != c.expected->end();
        EXPECT_EQ(port.console, listed);
      }
    }
  }
}

// A device that is some session's controlling terminal has a login on it:
// its session leader is named (a getty, a login shell), or the first
// process on it where the leader is gone. Read from stat, which every user
// may read, whoever owns the process.
TEST_F(SerialPortsTest, LoginsFromTheControllingTerminals) {
  Port("sys/devices/platform/serial8250", "ttyS5", "4:300", "4", "");
  std::ofstream(Path("dev/ttyS5"));
  Stat(812, "agetty", 812, TtyNr(4, 64));
  Stat(900, "bash", 900, TtyNr(188, 0));
  Stat(901, "sleep) (x", 900, TtyNr(188, 0));  // the name may hold parentheses
  Stat(950, "vim", 949, TtyNr(166, 0));        // its session's leader has ended
  Stat(960, "my shell", 960, TtyNr(4, 300));   // a minor number above 255
  Stat(970, "daemon", 970, 0);
  std::ofstream(Path("proc/980/stat")) << "garbage";

  auto ports = ListSerialPorts(scan);
  EXPECT_EQ(Find(ports, "ttyS0").login, "agetty, process 812");
  EXPECT_EQ(Find(ports, "ttyUSB0").login, "bash, process 900");
  EXPECT_EQ(Find(ports, "ttyACM0").login, "vim, process 950");
  EXPECT_EQ(Find(ports, "ttyS5").login, "my shell, process 960");
  EXPECT_EQ(Find(ports, "ttyS2").login, "");

  scan.proc_root = Path("nowhere");
  ports = ListSerialPorts(scan);
  EXPECT_EQ(Find(ports, "ttyS0").login, std::nullopt);
}

class SimulatorListTest : public SerialPortsTest {
 protected:
  // A registration: the folder's link named by the process number.
  void Register(const std::string& name, const std::string& device) {
    fs::create_symlink(device, Path("run/kwelosim/" + name));
  }
  std::vector<SerialPortInfo> Simulated() {
    std::vector<SerialPortInfo> found;
    for (auto& port : ListSerialPorts(scan))
      if (port.kind == kwelo::PortKind::Simulated) found.push_back(port);
    return found;
  }
};

// Live simulators come after the devices, by process number; the one that
// serves keeps its own descriptor open and is no user of its terminal.
// Registrations whose simulator is gone are left out, and cleaned away.
TEST_F(SimulatorListTest, LiveOnesAfterTheDevicesStaleOnesLeftOut) {
  Process(4711, "kwelosim", "/dev/null");
  Register("4711", "/dev/null");
  Process(52, "kwelosim", "/dev/full");
  Register("52", "/dev/full");
  Process(4800, "vuvictl", "/dev/null");
  // Stale: the process ended; its number now another program's; the device
  // gone; a device that is no absolute path.
  Register("4712", "/dev/null");
  Process(4713, "bash", "/dev/urandom");
  Register("4713", "/dev/full");
  Process(4714, "kwelosim", "/dev/urandom");
  Register("4714", "/nonexistent/pts/9");
  Process(4716, "kwelosim", "/dev/urandom");
  Register("4716", "relative/pts/1");
  // Not registrations at all.
  Register("notes", "/dev/null");
  std::ofstream(Path("run/kwelosim/4715")) << "/dev/null";

  const auto ports = ListSerialPorts(scan);
  ASSERT_EQ(ports.size(), 8u);
  EXPECT_EQ(ports[5].kind, kwelo::PortKind::Serial);
  const SerialPortInfo& first = ports[6];
  const SerialPortInfo& second = ports[7];
  EXPECT_EQ(first.kind, kwelo::PortKind::Simulated);
  EXPECT_EQ(first.path, "/dev/full");
  EXPECT_EQ(first.served_by, "kwelosim, process 52");
  EXPECT_EQ(first.in_use_by, "");
  EXPECT_EQ(second.path, "/dev/null");
  EXPECT_EQ(second.served_by, "kwelosim, process 4711");
  EXPECT_EQ(second.in_use_by, "vuvictl, process 4800");
  EXPECT_EQ(second.accessible, true);
  EXPECT_EQ(second.login, "");
  EXPECT_EQ(second.driver, std::nullopt);

  EXPECT_EQ(RemoveStaleRegistrations(Path("run/kwelosim"), Path("proc")), 4);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(Path("run/kwelosim"))) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"52", "4711", "notes", "4715"}));
  EXPECT_EQ(Simulated().size(), 2u);
}

// Anyone may make a folder in /tmp: one that another user could have
// filled is not read, nor written.
TEST_F(SimulatorListTest, AFolderSomeoneElseCouldFillIsIgnored) {
  Process(4711, "kwelosim", "/dev/null");
  fs::create_directories(Path("real"));
  fs::permissions(Path("real"), fs::perms::owner_all);
  fs::create_symlink("/dev/null", Path("real/4711"));
  fs::create_symlink(Path("real"), Path("run/linked"));
  fs::create_directories(Path("run/open"));
  fs::permissions(Path("run/open"), fs::perms::all);
  fs::create_symlink("/dev/null", Path("run/open/4711"));
  std::ofstream(Path("run/file"));
  fs::create_directories(Path("run/others"));
  fs::create_symlink("/dev/null", Path("run/others/4711"));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(Path("run/others").c_str(), 65534, 65534), 0);
  }

  const struct {
    const char* folder;
    const char* why;  // what DistrustOf says after the folder's path
  } cases[] = {
      {"run/linked", " is a symbolic link"},
      {"run/open", " may be written by other users"},
      {"run/file", " is not a folder"},
      {"run/others", " belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    if (std::string(c.folder) == "run/others" && !root) continue;  // only root can give a folder away
    EXPECT_EQ(DistrustOf(Path(c.folder)), Path(c.folder) + c.why);
    EXPECT_EQ(PrepareSimulatorDirectory(Path(c.folder)), Path(c.folder) + c.why);
    scan.simulator_directory = Path(c.folder);
    EXPECT_TRUE(Simulated().empty());
    EXPECT_EQ(RemoveStaleRegistrations(Path(c.folder), Path("proc")), 0);
  }
  scan.simulator_directory = Path("real");
  EXPECT_EQ(Simulated().size(), 1u) << "the same registration in a folder of the user's own";

  // A missing folder is made, for the user alone.
  ::umask(::umask(0));
  EXPECT_EQ(PrepareSimulatorDirectory(Path("run/new")), "");
  struct stat status {};
  ASSERT_EQ(::lstat(Path("run/new").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(PrepareSimulatorDirectory(Path("run/missing/new")),
            Path("run/missing/new") + ": No such file or directory");
}

TEST(SimulatorDirectory, TheRuntimeFolderElseTmp) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string before = saved ? saved : "";
  const std::string tmp = "/tmp/kwelosim-" + std::to_string(::geteuid());
  const struct {
    const char* runtime;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {"/run/user/1000", "/run/user/1000/kwelosim"},
      {nullptr, tmp},
      {"", tmp},
      {"run/user/1000", tmp},  // not absolute: no runtime folder
  };
  for (const auto& c : cases) {
    if (c.runtime) {
      ::setenv("XDG_RUNTIME_DIR", c.runtime, 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(SimulatorDirectory(), c.expected) << (c.runtime ? c.runtime : "unset");
  }
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace vuvi::link
