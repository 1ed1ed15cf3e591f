// Runs inside the test guest: the tool's link and commands against a real
// kernel driver, one step per line read from standard input, each answered
// by one line "@done STEP key=value ..." on standard output. The host sees
// the modem lines and the data in QEMU's trace; this side reports what the
// driver says back through the tool's own descriptor.
//
// Steps (DEV is a device path):
//   exchange DEV   open, read the settings and modem lines back, two
//                  commands, the line status register, close
//   kill DEV       a child opens DEV, keys RTS and DTR and is killed
//   upload DEV     a whole picture; the host unplugs the adapter meanwhile
//   replug DEV     waits for DEV to come back, then one command on the same link
//   ports          the serial devices the tool finds, one "@port" line each
//   quit
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/picture.h"
#include "engine/line.h"
#include "kwelo/trace.h"
#include "link/clock.h"
#include "link/posix_serial.h"
#include "link/serial_ports.h"

namespace {

using namespace vuvi;

// One device as a session of the tool holds it: the engine's line, which
// opens the same path again before a call once the device has hung up, and
// the frames it sent, so the host can find them in the trace.
struct Session {
  explicit Session(const std::string& path) : line(serial, clock, path, Options()) {
    line.SetEvents([this](const kwelo::Event& event) {
      if (event.kind != kwelo::Event::Kind::Sending) return;
      std::string hex;
      for (const std::uint8_t byte : event.frame) hex += kwelo::HexByte(byte);
      sent.push_back(hex);
    });
  }
  static kwelo::OpenOptions Options() {
    kwelo::OpenOptions options;
    options.turnaround = kwelo::Turnaround::Spin;
    options.realtime_priority = true;
    return options;
  }
  // Opened again after a hang-up, as the library does before each call.
  bool Ready() { return !line.Prepare(); }

  link::PosixSerialSystem serial;
  link::SystemClock clock;
  engine::Line line;
  std::vector<std::string> sent;
};

std::map<std::string, std::unique_ptr<Session>> sessions;

Session& SessionFor(const std::string& path) {
  auto& session = sessions[path];
  if (!session) session = std::make_unique<Session>(path);
  return *session;
}

// The descriptor the tool opened on path, found the way any outsider could,
// so the probe needs nothing from the tool but the device being open.
int ToolDescriptor(const std::string& path) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(dir)) {
    char target[256] = {};
    const std::string link_path = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link_path.c_str(), target, sizeof target - 1);
    if (n > 0 && path == target) found = std::atoi(entry->d_name);
  }
  ::closedir(dir);
  return found;
}

std::string Settings(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return std::string("error:") + std::strerror(errno);
  int baud = 0;
  switch (::cfgetospeed(&tio)) {
    case B1200: baud = 1200; break;
    case B2400: baud = 2400; break;
    case B4800: baud = 4800; break;
    case B9600: baud = 9600; break;
    case B19200: baud = 19200; break;
    default: baud = -1; break;
  }
  int bits = 8;
  switch (tio.c_cflag & CSIZE) {
    case CS5: bits = 5; break;
    case CS6: bits = 6; break;
    case CS7: bits = 7; break;
    default: break;
  }
  const char parity = !(tio.c_cflag & PARENB) ? 'N' : (tio.c_cflag & CMSPAR) ? 'S' : (tio.c_cflag & PARODD) ? 'O' : 'E';
  std::ostringstream out;
  out << baud << '-' << bits << parity << ((tio.c_cflag & CSTOPB) ? 2 : 1) << " hupcl=" << !!(tio.c_cflag & HUPCL)
      << " clocal=" << !!(tio.c_cflag & CLOCAL) << " crtscts=" << !!(tio.c_cflag & CRTSCTS)
      << " inpck=" << !!(tio.c_iflag & INPCK);
  return out.str();
}

std::string ModemLines(int fd) {
  int lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) != 0) return std::string("error:") + std::strerror(errno);
  return std::string("dtr") + ((lines & TIOCM_DTR) ? "1" : "0") + ",rts" + ((lines & TIOCM_RTS) ? "1" : "0");
}

std::string LineStatus(int fd) {
  unsigned int status = 0;
  if (::ioctl(fd, TIOCSERGETLSR, &status) != 0) return std::string("error:") + std::strerror(errno);
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", status);
  return text;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : ",") + part;
  return out.empty() ? "-" : out;
}

std::string Exchange(const std::string& path) {
  Session& session = SessionFor(path);
  session.sent.clear();
  std::ostringstream out;
  if (const auto error = session.line.Open()) return "open=fail reason=" + error->message;
  const int fd = ToolDescriptor(path);
  out << "open=ok settings=" << Settings(fd) << " lines_after_open=" << ModemLines(fd);
  const auto start = std::chrono::steady_clock::now();
  const int clear = session.line.CmdClearScreen().command_code();
  const auto between = std::chrono::steady_clock::now();
  const int print = session.line.CmdPrintString("kernel").command_code();
  const auto end = std::chrono::steady_clock::now();
  using std::chrono::milliseconds;
  out << " results=" << clear << ',' << print << " ms=" << std::chrono::duration_cast<milliseconds>(between - start).count()
      << ',' << std::chrono::duration_cast<milliseconds>(end - between).count() << " lsr=" << LineStatus(fd) << " lines_after_exchanges=" << ModemLines(fd);
  out << " sent=" << Join(session.sent);
  session.line.Close();
  return out.str();
}

std::string KillWhileKeyed(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return "pipe=fail";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    Session& session = SessionFor(path);
    if (session.line.Open()) ::_exit(1);
    const int fd = ToolDescriptor(path);
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    (void)!::write(ready[1], "k", 1);
    while (true) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  const bool keyed = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::string("keyed=") + (keyed ? "1" : "0") +
         " killed=" + (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? "1" : "0");
}

double CpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

std::string UploadUntilGone(const std::string& path) {
  Session& session = SessionFor(path);
  if (!session.line.PortOpen()) {
    if (const auto error = session.line.Open()) return "open=fail reason=" + error->message;
  }
  commands::DisplayImage image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<commands::Byte>(i % 2 ? 0xAA : 0x55);
  const double cpu_before = CpuMs();
  const auto wall_before = std::chrono::steady_clock::now();
  // As vuvictl does: every chunk whatever became of the one before, but
  // nothing left to send once the device is gone.
  const kwelo::UploadReport upload =
      session.line.Show(image, kwelo::ShowOptions{.home = false, .keep_going = true, .progress = {}});
  const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_before).count();
  std::ostringstream out;
  out << "chunks=" << upload.exchanges << " failed=" << upload.failed << " gone=" << !session.line.CheckConnection()
      << " open=" << session.line.PortOpen() << " cpu_ms=" << static_cast<int>(CpuMs() - cpu_before)
      << " wall_ms=" << static_cast<int>(wall_ms);
  return out.str();
}

std::vector<std::string> UsbSerialDevices() {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir("/dev")) {
    while (dirent* entry = ::readdir(dir))
      if (std::strncmp(entry->d_name, "ttyUSB", 6) == 0) names.push_back(std::string("/dev/") + entry->d_name);
    ::closedir(dir);
  }
  return names;
}

std::string Replug(const std::string& path) {
  struct stat status {};
  bool present = false;
  for (int i = 0; i < 300 && !present; ++i) {
    present = ::stat(path.c_str(), &status) == 0;
    if (!present) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Session& session = SessionFor(path);
  const int result = session.Ready() ? session.line.CmdClearScreen().command_code() : -1;
  return std::string("present=") + (present ? "1" : "0") + " usb_devices=" + Join(UsbSerialDevices()) +
         " result=" + std::to_string(result) + " gone=" + (session.line.CheckConnection() ? "0" : "1");
}

// Tab-separated, "-" for what is unknown: the names hold spaces.
std::string Ports() {
  const auto value = [](const std::optional<std::string>& text) { return text ? *text : std::string("-"); };
  const std::vector<kwelo::PortInfo> ports = link::ListSerialPorts();
  for (const kwelo::PortInfo& port : ports) {
    std::cout << "@port " << port.path << '\t' << value(port.stable_path) << '\t' << value(port.driver) << '\t'
              << value(port.vid) << '\t' << value(port.pid) << '\t' << value(port.manufacturer) << '\t'
              << value(port.product) << '\t' << value(port.serial) << '\t' << value(port.in_use_by) << '\t'
              << (port.accessible ? (*port.accessible ? "1" : "0") : "-") << '\t'
              << (port.console ? (*port.console ? "1" : "0") : "-") << '\t' << value(port.login) << '\n';
  }
  return "count=" + std::to_string(ports.size());
}

}  // namespace

int main() {
  // The console would otherwise stop this process for the host's input.
  std::signal(SIGTTOU, SIG_IGN);
  std::cout << "@ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string step, path;
    words >> step >> path;
    std::string report;
    if (step == "exchange") report = Exchange(path);
    else if (step == "kill") report = KillWhileKeyed(path);
    else if (step == "upload") report = UploadUntilGone(path);
    else if (step == "replug") report = Replug(path);
    else if (step == "ports") report = Ports();
    else if (step == "quit") break;
    else report = "unknown=1";
    std::cout << "@done " << step << ' ' << report << std::endl;
  }
  sessions.clear();
  std::cout << "@done quit" << std::endl;
  return 0;
}
