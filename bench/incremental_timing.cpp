// Wall-clock time of bringing a status page up to date on a simulated
// terminal that answers at the speed of the real line: the whole upload
// against an update that sends only the digit that changed. Prints measured
// times; not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/quiet_host.h"
#include "commands/incremental_upload.h"
#include "link/posix_serial.h"
#include "sim/model/font5x7.h"
#include "sim/simulated_terminal.h"

namespace {

using vuvi::commands::DisplayImage;
using Steady = std::chrono::steady_clock;

// Text in 8 x 8 cells (a 5 x 7 glyph in each) from pixel x, y: what a status
// page built as a picture looks like.
void Write(DisplayImage& page, int x, int y, const char* text) {
  for (int i = 0; text[i]; ++i) {
    const auto glyph = vuvi::sim::Glyph(static_cast<std::uint8_t>(text[i]));
    for (int col = 0; col < vuvi::sim::kGlyphWidth; ++col) {
      for (int row = 0; row < vuvi::sim::kGlyphHeight; ++row) {
        const int px = x + 8 * i + col, py = y + row;
        auto& byte = page[static_cast<std::size_t>((py / 8) * 84 + px)];
        const auto bit = static_cast<std::uint8_t>(1u << (py % 8));
        byte = (glyph[static_cast<std::size_t>(col)] >> row) & 1 ? static_cast<std::uint8_t>(byte | bit)
                                                                 : static_cast<std::uint8_t>(byte & ~bit);
      }
    }
  }
}

DisplayImage Page(const char* temperature, int value_y) {
  DisplayImage page{};
  for (int x = 0; x < 84; ++x)
    page[static_cast<std::size_t>(x)] |= 0x01, page[static_cast<std::size_t>(420 + x)] |= 0x80;
  for (int bank = 0; bank < 6; ++bank)
    page[static_cast<std::size_t>(bank * 84)] = page[static_cast<std::size_t>(bank * 84 + 83)] = 0xFF;
  Write(page, 10, 2, "STATUS");
  Write(page, 4, value_y, temperature);
  Write(page, 4, 32, "LUFT 40%");
  return page;
}

class NoProgress final : public vuvi::commands::UploadProgress {
 public:
  void SetPosition(int) override {}
};

struct Sample {
  double ms = 0;
  int exchanges = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  vuvi::sim::TerminalOptions options;
  options.paced = true;
  vuvi::sim::SimulatedTerminal terminal(options);
  std::string error;
  if (!terminal.Start(&error)) {
    std::fprintf(stderr, "simulated terminal: %s\n", error.c_str());
    return 1;
  }
  vuvi::link::PosixSerialSystem serial;
  vuvi::link::SystemClock clock;
  vuvi::bench::QuietHost host;
  vuvi::link::Link link(serial, clock, host);
  link.SetDeviceOverride(terminal.DevicePath());
  if (link.OpenPort(2) != 0) {
    std::fprintf(stderr, "%s\n", link.LastOpenError().c_str());
    return 1;
  }
  vuvi::commands::TerminalCommands commands(link);
  NoProgress progress;

  struct Case {
    const char* what;
    int value_y;  // 16: the digit inside bank 2; 12: across banks 1 and 2
    bool known;   // false: nothing sent yet, the whole upload
  };
  const Case cases[] = {
      {"whole upload (cursor + 32 chunks)", 16, false},
      {"one digit, inside one bank", 16, true},
      {"one digit, across two banks", 12, true},
  };
  constexpr int kRepeats = 7;
  std::printf("status page on a paced simulated terminal (9600 8E1), median of %d:\n", kRepeats);
  for (const Case& c : cases) {
    std::vector<double> times;
    int exchanges = 0;
    for (int k = 0; k < kRepeats; ++k) {
      vuvi::commands::ShownPicture shown;
      const DisplayImage before = Page("TEMP 21.5", c.value_y), after = Page("TEMP 21.6", c.value_y);
      if (c.known) shown.Remember(before);
      const auto start = Steady::now();
      const auto outcome = shown.Update(commands, after, progress);
      times.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
      exchanges = outcome.exchanges;
      if (outcome.failed_exchanges != 0) std::fprintf(stderr, "%d exchanges not accepted\n", outcome.failed_exchanges);
    }
    std::printf("  %-36s %7.1f ms  %2d exchanges\n", c.what, Median(times), exchanges);
  }
  return 0;
}
