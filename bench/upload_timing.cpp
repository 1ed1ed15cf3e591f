// Wall-clock time of one picture upload (32 exchanges) against the simulated
// terminal answering at once, answering at the speed of the real line, and
// not answering at all. Prints measured times; not a test.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/quiet_host.h"
#include "commands/picture.h"
#include "link/posix_serial.h"
#include "sim/simulated_terminal.h"

namespace {

using Steady = std::chrono::steady_clock;

class Stripes final : public vuvi::commands::PixelSource {
 public:
  int Width() const override { return 84; }
  int Height() const override { return 48; }
  std::uint32_t ColorAt(int x, int) const override { return x % 3 ? 0xFFFFFF : 0; }
};

class NoProgress final : public vuvi::commands::UploadProgress {
 public:
  void SetPosition(int) override {}
};

// Seconds for one upload to device, and how many chunks were refused.
double UploadSeconds(const std::string& device, int* failed) {
  vuvi::link::PosixSerialSystem serial;
  vuvi::link::SystemClock clock;
  vuvi::bench::QuietHost host;
  vuvi::link::Link link(serial, clock, host);
  link.SetDeviceOverride(device);
  link.OpenPort(2);
  vuvi::commands::TerminalCommands commands(link);
  NoProgress progress;
  auto start = Steady::now();
  *failed = vuvi::commands::PrintPicture(commands, Stripes(), progress).failed_chunks;
  return std::chrono::duration<double>(Steady::now() - start).count();
}

void Report(const char* what, double seconds, int failed) {
  std::printf("upload, %-28s %6.2f s  (%d of 32 chunks not accepted)\n", what, seconds, failed);
}

}  // namespace

int main() {
  int failed = 0;
  for (bool paced : {false, true}) {
    vuvi::sim::TerminalOptions options;
    options.paced = paced;
    vuvi::sim::SimulatedTerminal terminal(options);
    std::string error;
    if (!terminal.Start(&error)) {
      std::fprintf(stderr, "simulated terminal: %s\n", error.c_str());
      return 1;
    }
    double seconds = UploadSeconds(terminal.DevicePath(), &failed);
    Report(paced ? "paced simulated terminal:" : "unpaced simulated terminal:", seconds, failed);
  }

  int master = -1, slave = -1;
  char name[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) return 1;
  double seconds = UploadSeconds(name, &failed);
  Report("no reply (pty, silent):", seconds, failed);
  close(master);
  close(slave);
  seconds = UploadSeconds("/dev/nonexistent-vuvi-port", &failed);
  Report("no port at all:", seconds, failed);
  return 0;
}
