/*
 * Times real commands against a simulated terminal that keeps the pace of the line, and sets the
 * medians against the computed floor. Each measurement builds its own PacedRig, which is connected
 * and warmed up once its constructor returns. The terminal's records are cleared before each timed
 * upload or update, so the floor worked out from them covers that run alone. Incremental updates
 * are divided by the upload median of the same call, which is why the uploads come first. An
 * exchange that is not accepted ends the process, so no table is printed from a broken run.
 */
#include "bench/paced_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/line_floor.h"
#include "bench/quiet_host.h"
#include "bench/samples.h"
#include "bench/upload_picture.h"
#include "commands/incremental_upload.h"
#include "commands/picture.h"
#include "link/posix_serial.h"
#include "sim/model/font5x7.h"
#include "sim/simulated_terminal.h"

namespace vuvi::bench {

namespace {

using commands::DisplayImage;

constexpr int kClsRuns = 60;
constexpr int kUploadRuns = 5;
constexpr int kIncrementalRuns = 7;

sim::TerminalOptions Paced() {
  sim::TerminalOptions options;
  options.paced = true;
  return options;
}

// A paced simulated terminal and a link to it, as vuvictl would hold one.
struct PacedRig {
  // The order of the members matters: link is built from serial, clock and host, and commands from
  // link. Destruction runs the other way, so the terminal goes last, after the link that talks to
  // it.
  sim::SimulatedTerminal terminal{Paced()};
  link::PosixSerialSystem serial;
  link::SystemClock clock;
  QuietHost host;
  link::Link link{serial, clock, host};
  commands::TerminalCommands commands{link};

  PacedRig() {
    std::string error;
    if (!terminal.Start(&error)) Fail("simulated terminal: " + error);
    link.SetDeviceOverride(terminal.DevicePath());
    if (link.OpenPort(2) != 0) Fail(link.LastOpenError());
    // The first exchanges find caches and the terminal's thread cold.
    for (int i = 0; i < 3; ++i) commands.CmdClearScreen();
    // Drops the records of the warm-up exchanges, which belong to no measurement.
    terminal.ClearRecords();
  }

  // std::exit does not unwind the stack, so a rig that is a local variable of the caller is not
  // destroyed.
  static void Fail(const std::string& why) {
    std::fprintf(stderr, "vuvi_bench: %s\n", why.c_str());
    std::exit(1);
  }
};

// Text in 8 x 8 cells (a 5 x 7 glyph in each) from pixel x, y: what a status
// page built as a picture looks like.
void Write(DisplayImage& page, int x, int y, const char* text) {
  for (int i = 0; text[i]; ++i) {
    const auto glyph = sim::Glyph(static_cast<std::uint8_t>(text[i]));
    for (int col = 0; col < sim::kGlyphWidth; ++col) {
      for (int row = 0; row < sim::kGlyphHeight; ++row) {
        const int px = x + 8 * i + col, py = y + row;
        // A byte holds 8 rows of one column, bit 0 at the top, and a bank is one page width of
        // bytes. At x = 10, y = 2, row 6 of the first glyph is py = 8: bank 1, byte 84 + 10 = 94,
        // bit 0. The text must fit the page, since a px beyond the right edge would land in the
        // next bank.
        auto& byte = page[static_cast<std::size_t>((py / 8) * commands::kLcdWidth + px)];
        const auto bit = static_cast<std::uint8_t>(1u << (py % 8));
        // Unset glyph bits are cleared too, so a glyph replaces what was in its 5 x 7 box; the
        // gaps between cells keep their pixels.
        byte = (glyph[static_cast<std::size_t>(col)] >> row) & 1 ? static_cast<std::uint8_t>(byte | bit)
                                                                 : static_cast<std::uint8_t>(byte & ~bit);
      }
    }
  }
}

// value_y decides how many banks the value touches: at 16 its rows 16 to 22 stay in bank 2, at 12
// rows 12 to 15 fall in bank 1 and 16 to 18 in bank 2.
DisplayImage StatusPage(const char* temperature, int value_y) {
  DisplayImage page{};
  Write(page, 10, 2, "STATUS");
  Write(page, 4, value_y, temperature);
  Write(page, 4, 32, "LUFT 40%");
  return page;
}

std::string Ms(double ms) {
  // Two decimals below 100 ms and one from there on, as in "15.46 ms" and "1649.4 ms".
  return Fixed(ms, ms < 100 ? 2 : 1) + " ms";
}

}  // namespace

std::vector<Figure> MeasureClsExchange() {
  PacedRig rig;
  // Both counts include the check byte: 6 characters, a turnaround of 4.58 ms and the 4 ms read
  // interval make about 15.46 ms.
  const double floor = ExchangeFloorMs(3, 3);
  std::vector<double> times;
  for (int i = 0; i < kClsRuns; ++i) {
    const auto start = Steady::now();
    if (rig.commands.CmdClearScreen() != 0) PacedRig::Fail("CLS not accepted by the simulated terminal");
    times.push_back(MsSince(start));
  }
  const double median = Median(times), worst = Worst(times);
  std::printf("CLS on the paced simulator: median %.3f ms, worst %.3f ms of %d (floor %.3f ms)\n", median, worst,
              kClsRuns, floor);
  // Only the median is judged; the worst run is shown beside it.
  return {{.name = "CLS exchange / floor",
           .ratio = Fixed(median / floor, 3) + " (worst " + Fixed(worst / floor, 3) + ")",
           .measured = Ms(median) + " median, " + Ms(worst) + " worst of " + std::to_string(kClsRuns),
           .reference = "floor " + Ms(floor),
           .goal = "≤ 1.05 median",
           .met = median / floor <= 1.05}};
}

std::vector<Figure> MeasureUploads(bool with_incremental) {
  PacedRig rig;
  std::vector<Figure> figures;
  const double floor = UploadFloorMs();
  std::vector<double> times;
  for (int i = 0; i < kUploadRuns; ++i) {
    NoProgress progress;
    rig.terminal.ClearRecords();
    const auto start = Steady::now();
    const auto outcome = commands::PrintPicture(rig.commands, Stripes(), progress);
    times.push_back(MsSince(start));
    if (outcome.failed_chunks != 0) PacedRig::Fail("upload chunks not accepted by the simulated terminal");
    // Confirms that the fixed floor fits what was really sent. One byte more or less moves the sum
    // by over 1 ms, so 0.01 ms only leaves room for rounding.
    if (const double recorded = FloorOfRecordsMs(rig.terminal.Records()); std::abs(recorded - floor) > 0.01) {
      PacedRig::Fail("the upload put other frames on the line than 31 of 19 bytes and one of 11");
    }
  }
  // Also the divisor of the incremental figures below.
  const double upload = Median(times);
  std::printf("upload on the paced simulator: median %.1f ms, worst %.1f ms of %d (floor %.1f ms)\n", upload,
              Worst(times), kUploadRuns, floor);
  figures.push_back({.name = "picture upload / floor",
                     .ratio = Fixed(upload / floor, 3),
                     .measured = Ms(upload) + " median of " + std::to_string(kUploadRuns),
                     .reference = "floor " + Ms(floor),
                     .goal = "≤ 1.03",
                     .met = upload / floor <= 1.03});
  // The uploads have been measured by now even if only the incremental figures were asked for, as
  // those need the median.
  if (!with_incremental) return figures;

  struct Case {
    const char* name;
    int value_y;  // 16: the changed digit inside bank 2; 12: across banks 1 and 2
  };
  for (const Case& c : {Case{"one digit in one bank", 16}, Case{"one digit across two banks", 12}}) {
    // The pages differ only in the last digit, whose cell starts at x = 4 + 8 * 8 = 68.
    const DisplayImage before = StatusPage("TEMP 21.5", c.value_y), after = StatusPage("TEMP 21.6", c.value_y);
    std::vector<double> update_times;
    double update_floor = 0;
    int exchanges = 0;
    for (int i = 0; i < kIncrementalRuns; ++i) {
      // Each run starts from a new object that knows only the page before, so each has the same
      // digit to send.
      commands::ShownPicture shown;
      shown.Remember(before);
      NoProgress progress;
      rig.terminal.ClearRecords();
      const auto start = Steady::now();
      const auto outcome = shown.Update(rig.commands, after, progress);
      update_times.push_back(MsSince(start));
      // A whole upload could succeed without failed exchanges, but it would not be the update that
      // is timed here, so it is refused too.
      if (outcome.failed_exchanges != 0 || outcome.whole) PacedRig::Fail("the incremental update did not go through");
      // Worked out after the clock has stopped; the values of the last run are the ones reported.
      update_floor = FloorOfRecordsMs(rig.terminal.Records());
      exchanges = outcome.exchanges;
    }
    const double update = Median(update_times);
    std::printf("incremental update, %s: median %.2f ms of %d, %d exchanges (floor %.2f ms)\n", c.name, update,
                kIncrementalRuns, exchanges, update_floor);
    // The ratio is to the whole upload, while the ratio to the update's own floor goes into the
    // measured text. There is no goal, so the table only shows the figure.
    figures.push_back({.name = std::string("incremental update (") + c.name + ") / whole upload",
                       .ratio = Fixed(update / upload, 3),
                       .measured = Ms(update) + " median of " + std::to_string(kIncrementalRuns) + ", " +
                                   std::to_string(exchanges) + " exchanges, " + Fixed(update / update_floor, 3) +
                                   " × its floor",
                       .reference = "upload " + Ms(upload) + " (floors " + Ms(update_floor) + " / " + Ms(floor) + ")",
                       .goal = "",
                       .met = std::nullopt});
  }
  return figures;
}

}  // namespace vuvi::bench
