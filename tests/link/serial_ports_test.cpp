// The device list on made-up sysfs, /dev and /proc trees, linked as the
// kernel and udev link them.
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

namespace vuvi::link {
namespace {

namespace fs = std::filesystem;

class SerialPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(::mkdtemp(root_), nullptr);
    for (const char* dir :
         {"sys/class/tty", "sys/bus/usb-serial/drivers/ftdi_sio", "sys/bus/usb/drivers/cdc_acm",
          "sys/bus/platform/drivers/serial8250", "sys/bus/pnp/drivers/serial", "dev/serial/by-id", "proc", "locks"}) {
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
  // The two-root form finds the same.
  EXPECT_EQ(ListSerialPorts(scan.sysfs_root, scan.dev_root).size(), paths.size());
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

}  // namespace
}  // namespace vuvi::link
