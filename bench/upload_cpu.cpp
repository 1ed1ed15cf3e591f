// Processor time of a picture upload in the window while nothing can come
// from the line: with no port at all, and after the far end hung up
// (a pty whose master closes after three chunks). Prints wall time, CPU
// time and their ratio; not a test. Runs without a display.
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "window/main.h"

namespace {

using Steady = std::chrono::steady_clock;

double CpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Seconds(Steady::duration d) {
  return std::chrono::duration<double>(d).count();
}

void Report(const char* what, double wall, double cpu) {
  std::printf("%-44s %6.2f s wall, %6.3f s CPU: %5.2f %%\n", what, wall, cpu, 100.0 * cpu / wall);
}

// Answers `answered` request frames with an acceptance, then closes the
// master once the next frame is in.
void AnswerThenHangUp(int master, int answered, double* cpu_at, Steady::time_point* at) {
  auto read_frame = [master] {
    std::uint8_t length = 0;
    if (::read(master, &length, 1) != 1) return false;
    for (int i = 0; i < length; ++i) {
      std::uint8_t byte;
      if (::read(master, &byte, 1) != 1) return false;
    }
    return true;
  };
  for (int i = 0; i < answered && read_frame(); ++i) {
    const std::uint8_t accepted[] = {0x02, 0x00, 0x02};
    [[maybe_unused]] const ssize_t n = ::write(master, accepted, sizeof accepted);
  }
  read_frame();
  std::this_thread::sleep_for(std::chrono::milliseconds(80));  // the reply is awaited by then
  *cpu_at = CpuSeconds();
  *at = Steady::now();
  ::close(master);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  {
    vuvi::window::TForm1 form;
    form.SetDeviceOverride("/dev/nonexistent-vuvi-port");
    form.SetDiagnostics([](const std::string&) {});
    form.show();
    const double cpu = CpuSeconds();
    const auto start = Steady::now();
    form.findChild<QPushButton*>(QStringLiteral("BTPrint"))->click();
    Report("upload of 32 chunks, no port:", Seconds(Steady::now() - start), CpuSeconds() - cpu);
  }

  {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
      std::perror("openpty");
      return 1;
    }
    ::close(slave);
    vuvi::window::TForm1 form;
    form.SetDeviceOverride(name);
    form.SetDiagnostics([](const std::string&) {});
    form.show();
    double cpu_at = 0;
    Steady::time_point at;
    std::thread peer(AnswerThenHangUp, master, 3, &cpu_at, &at);
    form.findChild<QPushButton*>(QStringLiteral("BTPrint"))->click();
    const double cpu = CpuSeconds();
    const auto end = Steady::now();
    peer.join();
    Report("upload, the far end hung up after 3 chunks:", Seconds(end - at), cpu - cpu_at);
  }
  return 0;
}
