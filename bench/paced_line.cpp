/*
 * Times calls on a kwelo terminal whose far end is a paced simulator and turns the medians into
 * figures for the table. Each measurement builds its own PacedRig, which starts the simulator,
 * opens the terminal on its device path and warms both up, so no state passes between
 * measurements. The simulator's records show which frames went over the line: they confirm that an
 * upload matches its computed floor, and they supply the floor of an incremental update. They add
 * up until cleared, so each timed upload or update clears them first.
 */
#include "bench/paced_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/line_floor.h"
#include "bench/samples.h"
#include "bench/status_page.h"
#include "bench/upload_picture.h"
#include "bench/setup.h"
#include "kwelo/terminal.h"
#include "sim/simulated_terminal.h"

namespace vuvi::bench {

namespace {

using commands::DisplayImage;

constexpr int kClsRuns = 60;
constexpr int kUploadRuns = 5;
constexpr int kIncrementalRuns = 7;

// A paced simulated terminal and the library's terminal on it, the line
// kept as the window keeps it: the turnaround spun, the keyed stretch at
// real-time priority where the system allows it.
struct PacedRig {
  sim::SimulatedTerminal terminal{Paced()};
  // Optional because it can be opened only once the simulator has started. Declared after the
  // simulator, it is destroyed first, while the far end still exists.
  std::optional<kwelo::Terminal> line;

  PacedRig() {
    Start(terminal);
    kwelo::OpenOptions options;
    options.turnaround = kwelo::Turnaround::Spin;
    options.realtime_priority = true;
    kwelo::OpenResult opened = kwelo::Terminal::Open(terminal.DevicePath(), options);
    if (!opened) Fail(opened.error.message);
    line.emplace(std::move(*opened.terminal));
    // The first exchanges find caches and the terminal's thread cold.
    for (int i = 0; i < 3; ++i) line->Clear();
    terminal.ClearRecords();
  }
};

// The 32 chunks alone, as "Print Image" sends them.
kwelo::ShowOptions ChunksOnly() {
  kwelo::ShowOptions options;
  options.home = false;
  return options;
}

// Pages made with the same value_y differ only in the temperature text, so an update between them
// carries nothing but that change.
DisplayImage StatusPage(const char* temperature, int value_y) {
  DisplayImage page{};
  WriteText(page, 10, 2, "STATUS");
  WriteText(page, 4, value_y, temperature);
  WriteText(page, 4, 32, "LUFT 40%");
  return page;
}

std::string Ms(double ms) {
  // The decimals follow the size: 12.5 gives "12.50 ms", 250.5 gives "250.5 ms".
  return Fixed(ms, ms < 100 ? 2 : 1) + " ms";
}

}  // namespace

std::vector<Figure> MeasureClsExchange() {
  PacedRig rig;
  const double floor = ExchangeFloorMs(3, 3);
  std::vector<double> times;
  for (int i = 0; i < kClsRuns; ++i) {
    const auto start = Steady::now();
    const kwelo::Result result = rig.line->Clear();
    // The clock is read before the result is checked, so the check adds nothing to the time.
    times.push_back(MsSince(start));
    if (!result.ok()) Fail("CLS not accepted by the simulated terminal: " + result.message());
  }
  const double median = Median(times), worst = Worst(times);
  std::printf("CLS on the paced simulator: median %.3f ms, worst %.3f ms of %d (floor %.3f ms)\n", median, worst,
              kClsRuns, floor);
  // Only the median decides whether the goal is met: with a floor of 100 ms, a median of 104 ms
  // passes at 1.04 however slow the worst run was.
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
  const DisplayImage stripes = StripesImage();
  std::vector<double> times;
  for (int i = 0; i < kUploadRuns; ++i) {
    // Without this the second run's records would add up to twice the floor and fail the check
    // below.
    rig.terminal.ClearRecords();
    const auto start = Steady::now();
    const kwelo::UploadReport report = rig.line->Show(stripes, ChunksOnly());
    times.push_back(MsSince(start));
    if (!report.result.ok()) Fail("upload chunks not accepted by the simulated terminal: " + report.result.message());
    // Compares line time in milliseconds, computed from the recorded frames, so that the ratio is
    // never taken against a floor for other traffic.
    if (const double recorded = FloorOfRecordsMs(rig.terminal.Records()); std::abs(recorded - floor) > 0.01) {
      Fail("the upload put other frames on the line than 31 of 19 bytes and one of 11");
    }
  }
  const double upload = Median(times);
  std::printf("upload on the paced simulator: median %.1f ms, worst %.1f ms of %d (floor %.1f ms)\n", upload,
              Worst(times), kUploadRuns, floor);
  figures.push_back({.name = "picture upload / floor",
                     .ratio = Fixed(upload / floor, 3),
                     .measured = Ms(upload) + " median of " + std::to_string(kUploadRuns),
                     .reference = "floor " + Ms(floor),
                     .goal = "≤ 1.03",
                     .met = upload / floor <= 1.03});
  if (!with_incremental) return figures;

  struct Case {
    const char* name;
    int value_y;  // 16: the changed digit inside bank 2; 12: across banks 1 and 2
  };
  for (const Case& c : {Case{"one digit in one bank", 16}, Case{"one digit across two banks", 12}}) {
    // Back and forth between the two pages: each way changes the same bytes.
    const DisplayImage pages[] = {StatusPage("TEMP 21.5", c.value_y), StatusPage("TEMP 21.6", c.value_y)};
    // Puts pages[0] on the display untimed. The first timed update then goes to pages[1], the next
    // back to pages[0], so every run has a change to send.
    if (const kwelo::UploadReport shown = rig.line->Show(pages[0]); !shown.result.ok()) {
      Fail("the status page was not accepted: " + shown.result.message());
    }
    std::vector<double> update_times;
    double update_floor = 0;
    int exchanges = 0;
    for (int i = 0; i < kIncrementalRuns; ++i) {
      rig.terminal.ClearRecords();
      const auto start = Steady::now();
      const kwelo::UploadReport report = rig.line->Update(pages[(i + 1) % 2]);
      update_times.push_back(MsSince(start));
      // An update that fell back to a whole upload is refused too, as its time would say nothing
      // about sending only the changes.
      if (!report.result.ok() || report.whole) Fail("the incremental update did not go through");
      // The floor and the exchange count kept are those of the last run; they stand for all runs
      // because both directions change the same bytes.
      update_floor = FloorOfRecordsMs(rig.terminal.Records());
      exchanges = report.exchanges;
    }
    const double update = Median(update_times);
    std::printf("incremental update, %s: median %.2f ms of %d, %d exchanges (floor %.2f ms)\n", c.name, update,
                kIncrementalRuns, exchanges, update_floor);
    // The ratio is against the measured upload median, not a floor: 50 ms against 1000 ms gives
    // 0.050. With no goal set, met stays empty.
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
