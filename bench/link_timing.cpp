// Wall-clock timing of the link as a user meets it: how long an unanswered
// exchange takes with a pseudo-terminal open and with no port at all, and
// how closely the turnaround spin hits its target. Prints measured against
// expected values; not a test.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/quiet_host.h"
#include "link/exchange.h"
#include "link/posix_serial.h"

namespace {

using Steady = std::chrono::steady_clock;

double Ms(Steady::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Median of runs of one unanswered reset exchange.
double NoReplyExchangeMs(vuvi::link::Link& link, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    std::array<vuvi::link::Byte, 101> buffer{0x02, 0x52};
    auto start = Steady::now();
    link.SendFrame(buffer, 2);
    link.ReceiveReply(3, vuvi::link::kReplyTimeLimitMs, buffer);
    times.push_back(Ms(Steady::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  vuvi::link::PosixSerialSystem serial;
  vuvi::link::SystemClock clock;
  vuvi::bench::QuietHost host;

  int master = -1, slave = -1;
  char name[256] = {};
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, name, &raw, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  vuvi::link::Link open_link(serial, clock, host);
  open_link.SetDeviceOverride(name);
  if (open_link.OpenPort(2) != 0) {
    std::fprintf(stderr, "%s\n", open_link.LastOpenError().c_str());
    return 1;
  }
  const double with_port = NoReplyExchangeMs(open_link, 5);

  vuvi::link::Link no_port_link(serial, clock, host);
  no_port_link.SetDeviceOverride("/dev/nonexistent-vuvi-port");
  no_port_link.OpenPort(2);
  const double without_port = NoReplyExchangeMs(no_port_link, 5);

  // The turnaround alone, without a port: n + 2 character times at 873/s.
  auto start = Steady::now();
  std::array<vuvi::link::Byte, 101> frame{0x12, 0x48};
  constexpr int kFrames = 20;
  for (int i = 0; i < kFrames; ++i) no_port_link.SendFrame(frame, 18);
  const double turnaround = Ms(Steady::now() - start) / kFrames;

  std::printf("no-reply exchange, port open (pty):   %7.1f ms  (expected about 420 + turnaround 4.6)\n", with_port);
  std::printf("no-reply exchange, no port:           %7.1f ms  (expected about 300 + turnaround 4.6)\n", without_port);
  std::printf("turnaround of a 19-byte frame (n=18): %7.2f ms  (expected 22.91)\n", turnaround);
  close(master);
  close(slave);
  return 0;
}
