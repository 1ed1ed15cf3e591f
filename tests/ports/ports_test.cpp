// The public device list and how `vuvictl ports` shows it.
#include "kwelo/ports.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/port_listing.h"
#include "tests/cli/run_in_process.h"

namespace vuvi::cli {
namespace {

namespace fs = std::filesystem;

// A port with nearly every field known, the base that the cases below copy and then alter. Its
// console and login fields stay unset, and the line still calls it free.
kwelo::PortInfo Ftdi() {
  kwelo::PortInfo port;
  port.path = "/dev/ttyUSB0";
  port.stable_path = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0";
  port.driver = "ftdi_sio";
  port.vid = "0403";
  port.pid = "6001";
  port.manufacturer = "FTDI";
  port.product = "FT232R USB UART";
  port.serial = "A10K1234";
  // Empty is an answer, "looked and found no holder", and prints as "free". Unset means it could
  // not be found out, which prints differently and becomes null in JSON.
  port.in_use_by = "";
  port.accessible = true;
  return port;
}

// The opposite of the adapter above: the USB fields, in_use_by, console and login are left unset,
// so this port exercises the wording and the nulls for things unknown.
kwelo::PortInfo Uart() {
  kwelo::PortInfo port;
  port.path = "/dev/ttyS0";
  port.driver = "serial";
  port.accessible = false;
  port.access_group = "dialout";
  return port;
}

// Here console and login are known to be negative, so JSON must give false and an empty string for
// them, where the plain UART gives null.
kwelo::PortInfo Simulator() {
  kwelo::PortInfo port;
  port.kind = kwelo::PortKind::Simulated;
  port.path = "/dev/pts/3";
  port.served_by = "kwelosim, process 4711";
  port.in_use_by = "";
  port.console = false;
  port.login = "";
  port.accessible = true;
  return port;
}

// Each case changes a copy of one of the ports above and compares the whole line, so wording,
// order and punctuation are all fixed here. A change to a shared port alters several expected
// lines.
TEST(PortLine, SaysWhatIsKnownOnOneLine) {
  kwelo::PortInfo held = Ftdi();
  held.in_use_by = "vuvictl, process 4711";
  held.stable_path.reset();
  held.product.reset();
  kwelo::PortInfo private_node = Uart();
  // A group that is set but empty must drop the whole "join the group" hint instead of naming ''.
  private_node.access_group = "";
  // Only the path and the lack of a holder are known: a missing driver gives "unknown device", and
  // an unset accessible gives "no device node", not "you may not open it".
  kwelo::PortInfo bluetooth;
  bluetooth.path = "/dev/rfcomm0";
  bluetooth.in_use_by = "";
  kwelo::PortInfo hostile = Ftdi();
  // Text from a device could steer the user's screen or break the one-line format. ESC and the
  // newline each become one '?', while the printable "[2J" between them stays: "FT232R?[2J?".
  hostile.product = "FT232R\x1b[2J\n";
  // Booted with console=ttyS0, as root: no one has it open, yet it is not free.
  kwelo::PortInfo console = Uart();
  console.in_use_by = "";
  console.console = true;
  console.login = "";
  console.accessible = true;
  // A getty on it, seen holding it too, and named once.
  kwelo::PortInfo getty = console;
  getty.login = "agetty, process 812";
  // Holders are separated by "; ". The one already given as the login is left out of "in use by",
  // so only vuvictl, process 4711 remains there.
  getty.in_use_by = "agetty, process 812; vuvictl, process 4711";
  // The holder is unset here, but the known login takes the place of the "no lock on it" wording,
  // which would otherwise appear as it does for the plain UART.
  kwelo::PortInfo getty_unseen = Uart();
  getty_unseen.login = "agetty, process 812";
  getty_unseen.console = false;
  kwelo::PortInfo session = Ftdi();
  session.stable_path.reset();
  session.login = "bash\x1b]0;x, process 900";
  kwelo::PortInfo simulator_held = Simulator();
  simulator_held.in_use_by = "vuvi, process 5000";
  kwelo::PortInfo simulator_unnamed = Simulator();
  simulator_unnamed.served_by.reset();
  const struct {
    kwelo::PortInfo port;
    const char* line;
  } cases[] = {
      {Ftdi(),
       "/dev/ttyUSB0 (/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0): ftdi_sio, USB 0403:6001 FTDI "
       "FT232R USB UART, serial A10K1234; free; you may open it"},
      {held,
       "/dev/ttyUSB0: ftdi_sio, USB 0403:6001 FTDI, serial A10K1234; in use by vuvictl, process 4711; you may open it"},
      {Uart(),
       "/dev/ttyS0: serial; no lock on it; other users' processes cannot be seen; you may not open it (join the group "
       "'dialout')"},
      {private_node, "/dev/ttyS0: serial; no lock on it; other users' processes cannot be seen; you may not open it"},
      {bluetooth, "/dev/rfcomm0: unknown device; free; no device node"},
      {hostile,
       "/dev/ttyUSB0 (/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0): ftdi_sio, USB 0403:6001 FTDI "
       "FT232R?[2J?, serial A10K1234; free; you may open it"},
      {console, "/dev/ttyS0: serial; kernel console; you may open it"},
      {getty,
       "/dev/ttyS0: serial; kernel console; login on it (agetty, process 812); in use by vuvictl, process "
       "4711; you may open it"},
      {getty_unseen,
       "/dev/ttyS0: serial; login on it (agetty, process 812); you may not open it (join the group "
       "'dialout')"},
      {session,
       "/dev/ttyUSB0: ftdi_sio, USB 0403:6001 FTDI FT232R USB UART, serial A10K1234; login on it (bash?]0;x, "
       "process 900); you may open it"},
      {Simulator(), "/dev/pts/3: simulated terminal (kwelosim, process 4711); free; you may open it"},
      {simulator_held,
       "/dev/pts/3: simulated terminal (kwelosim, process 4711); in use by vuvi, process 5000; you "
       "may open it"},
      {simulator_unnamed, "/dev/pts/3: simulated terminal; free; you may open it"},
  };
  // A mismatch does not end the loop, so one run shows every line whose wording differs.
  for (const auto& c : cases) EXPECT_EQ(PortLine(c.port), c.line);
}

TEST(PortsJson, HasEveryKeyWithNullWhereUnknown) {
  kwelo::PortInfo console = Uart();
  console.console = true;
  console.login = "agetty, process 812";
  // The checks below pick ports by position: 0 adapter, 1 UART, 2 simulator, 3 console with a
  // login.
  const std::string text = PortsJson({Ftdi(), Uart(), Simulator(), console});
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
  ASSERT_TRUE(document.isArray());
  const QJsonArray list = document.array();
  ASSERT_EQ(list.size(), 4);
  // Sorting both lists makes order irrelevant, but a missing key and an extra one both fail, so a
  // key added to the output must be added here too.
  const QStringList keys{"path",    "kind",         "stable_path", "driver",     "vid",
                         "pid",     "manufacturer", "product",     "serial",     "in_use_by",
                         "console", "login",        "served_by",   "accessible", "description"};
  for (const auto& entry : list) {
    QStringList found = entry.toObject().keys();
    found.sort();
    QStringList expected = keys;
    expected.sort();
    EXPECT_EQ(found, expected);
  }
  const QJsonObject ftdi = list[0].toObject();
  EXPECT_EQ(ftdi["vid"].toString(), "0403");
  EXPECT_EQ(ftdi["in_use_by"].toString(), "");
  // toString() yields an empty string for null as well, so the comparison above cannot tell "free"
  // from "unknown"; this check does.
  EXPECT_FALSE(ftdi["in_use_by"].isNull());
  EXPECT_EQ(ftdi["accessible"], QJsonValue(true));
  const QJsonObject uart = list[1].toObject();
  for (const char* key :
       {"stable_path", "vid", "pid", "manufacturer", "product", "serial", "in_use_by", "console", "login", "served_by"})
    EXPECT_TRUE(uart[key].isNull()) << key;
  // Comparing whole values keeps a known "no" apart from null, for which toBool() would also
  // return false.
  EXPECT_EQ(uart["accessible"], QJsonValue(false));
  EXPECT_EQ(uart["kind"].toString(), "serial");
  EXPECT_EQ(uart["description"].toString().toStdString(), kwelo::DescribePort(Uart()));
  const QJsonObject simulated = list[2].toObject();
  EXPECT_EQ(simulated["kind"].toString(), "simulated");
  EXPECT_EQ(simulated["served_by"].toString(), "kwelosim, process 4711");
  EXPECT_EQ(simulated["console"], QJsonValue(false));
  EXPECT_EQ(simulated["login"].toString(), "");
  EXPECT_FALSE(simulated["login"].isNull());
  const QJsonObject taken = list[3].toObject();
  EXPECT_EQ(taken["console"], QJsonValue(true));
  EXPECT_EQ(taken["login"].toString(), "agetty, process 812");
  EXPECT_EQ(text.back(), '\n');
}

// An empty list is a success with status 0. In text mode the note goes to the error stream, so
// standard output stays empty for whatever reads it; in JSON mode there is no note.
TEST(WritePortList, NoDevicesAndAFailedOutput) {
  std::ostringstream out, err;
  EXPECT_EQ(WritePortList({}, false, out, err), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "vuvictl: no serial devices or simulated terminals found\n");

  std::ostringstream json_out, json_err;
  EXPECT_EQ(WritePortList({}, true, json_out, json_err), 0);
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(json_out.str())).array().size(), 0);
  EXPECT_EQ(json_err.str(), "");

  std::ostringstream broken, broken_err;
  // With badbit already set every write fails, as on a closed pipe or full disk. The failure must
  // show up as status 4 and a message on the other stream.
  broken.setstate(std::ios::badbit);
  EXPECT_EQ(WritePortList({Ftdi()}, false, broken, broken_err), 4);
  EXPECT_EQ(broken_err.str(), "vuvictl: cannot write to standard output\n");
}

// The library's list is the link layer's, field for field, from the trees
// and the simulators' folder it is given.
TEST(ListPorts, ReadsTheTreesItIsGiven) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array, not a pointer
  // to a literal.
  char root[] = "/tmp/vuvi-ports-XXXXXX";
  ASSERT_NE(::mkdtemp(root), nullptr);
  const fs::path base(root);
  const fs::path usb = base / "sys/devices/pci0000:00/usb1/1-3";
  const fs::path tty = usb / "1-3:1.0/tty/ttyACM0";
  fs::create_directories(tty);
  fs::create_directories(base / "sys/class/tty");
  fs::create_directories(base / "sys/bus/usb/drivers/cdc_acm");
  fs::create_directories(base / "dev/serial/by-id");
  std::ofstream(usb / "idVendor") << "2341\n";
  std::ofstream(usb / "idProduct") << "0043\n";
  std::ofstream(usb / "product") << "Uno\n";
  std::ofstream(tty / "dev") << "166:0\n";
  // Link targets are resolved from the link's own folder: three steps up from ttyACM0 lead to 1-3,
  // then down into the interface 1-3:1.0.
  fs::create_symlink("../../../1-3:1.0", tty / "device");
  fs::create_symlink("../../../../../../bus/usb/drivers/cdc_acm", usb / "1-3:1.0/driver");
  fs::create_symlink("../../devices/pci0000:00/usb1/1-3/1-3:1.0/tty/ttyACM0", base / "sys/class/tty/ttyACM0");
  std::ofstream(base / "dev/ttyACM0");
  fs::create_symlink("../../ttyACM0", base / "dev/serial/by-id/usb-Arduino_Uno_7563-if00");
  fs::create_directories(base / "proc/812");
  std::ofstream(base / "proc/consoles") << "ttyACM0              -W- (EC p  )  166:0\n";
  // The seventh field is the controlling terminal's device number, 166 << 8 = 42496 for major 166,
  // minor 0. It must agree with the "166:0" in the tty's dev file, or the process is not tied to
  // this port.
  std::ofstream(base / "proc/812/stat") << "812 (agetty) S 1 812 812 " << (166 << 8) << " 812 0 0 0\n";
  std::ofstream(base / "proc/812/comm") << "agetty\n";
  // Left empty, so this scan finds no simulators and the check below can demand exactly one port.
  fs::create_directories(base / "run/kwelosim");
  fs::permissions(base / "run/kwelosim", fs::perms::owner_all);

  const auto ports = kwelo::ListPorts(kwelo::PortScan{(base / "sys").string(), (base / "dev").string(),
                                                      (base / "proc").string(), (base / "run/kwelosim").string()});
  // The two-root form: the same device, and the user's own simulators.
  const auto two_roots = kwelo::ListPorts((base / "sys").string(), (base / "dev").string());
  // The tree goes before the first assertion on the results, because a failing ASSERT returns at
  // once and would leave it behind.
  fs::remove_all(base);
  ASSERT_FALSE(two_roots.empty());
  EXPECT_EQ(two_roots[0].path, (base / "dev/ttyACM0").string());
  // Simulators really running on this machine may be listed, so their number is left open;
  // anything else after the first entry is an error.
  for (std::size_t i = 1; i < two_roots.size(); ++i) EXPECT_EQ(two_roots[i].kind, kwelo::PortKind::Simulated);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].path, (base / "dev/ttyACM0").string());
  EXPECT_EQ(ports[0].stable_path, (base / "dev/serial/by-id/usb-Arduino_Uno_7563-if00").string());
  EXPECT_EQ(ports[0].driver, "cdc_acm");
  EXPECT_EQ(ports[0].vid, "2341");
  EXPECT_EQ(ports[0].pid, "0043");
  EXPECT_EQ(ports[0].product, "Uno");
  // No manufacturer file was written, and that must be reported as unknown, not as an empty name.
  EXPECT_EQ(ports[0].manufacturer, std::nullopt);
  EXPECT_EQ(ports[0].accessible, true);
  EXPECT_EQ(ports[0].console, true);
  EXPECT_EQ(ports[0].login, "agetty, process 812");
  EXPECT_EQ(PortLine(ports[0]), (base / "dev/ttyACM0").string() + " (" + *ports[0].stable_path +
                                    "): cdc_acm, USB 2341:0043 Uno; kernel console; login on it (agetty, process "
                                    "812); you may open it");
}

}  // namespace
}  // namespace vuvi::cli

namespace vuvi::cli {
namespace {

// The command itself, on this machine's trees: JSON even when the list is
// empty, no port opened, and no words beyond --json.
TEST(PortsCommand, ListsAsJsonAndTakesNoWords) {
  auto run = testing::RunCli({"ports", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).isArray()) << run.out;
  // Opening this path would fail, so status 0 shows that the listing leaves the port named by
  // --port alone.
  run = testing::RunCli({"--port", "/nonexistent/vuvi-port", "ports"});
  EXPECT_EQ(run.status, 0) << run.err;
  run = testing::RunCli({"ports", "/dev/ttyS0"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("usage: vuvictl ports [--json]"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace vuvi::cli
