#include "bench/turnaround_wait.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/line_floor.h"
#include "bench/samples.h"
#include "bench/upload_picture.h"
#include "bench/setup.h"
#include "engine/line.h"
#include "link/posix_serial.h"
#include "tests/support/cpu_time.h"
#include "tests/support/serial_driver_model.h"

namespace vuvi::bench {

namespace {

// 384 frames: a 99th percentile that is not just the second-worst frame.
constexpr int kUploads = 12;

double ThreadCpuMs() {
  return std::chrono::duration<double, std::milli>(testing::ThreadCpuTime()).count();
}

// Times are sums over the uploads of one uploader; errors hold one entry per frame, positive when
// RTS was released late and negative when early.
struct Run {
  double cpu_ms = 0;
  double wall_ms = 0;
  std::vector<double> errors_ms;  // RTS release against the turnaround after the last stop bit
};

// The line's options for each wait: the keyed stretch at real-time
// priority where the system allows it, for both alike.
kwelo::OpenOptions Waiting(kwelo::Turnaround how) {
  kwelo::OpenOptions options;
  options.turnaround = how;
  options.realtime_priority = true;
  return options;
}

// Uploads through the engine's line on a driver model whose far end
// answers each frame as the terminal does, after the turnaround (25 ms
// after the last stop bit, past the longest turnaround of 22.9 ms).
class Uploader {
 public:
  Uploader(testing::DriverTraits traits, kwelo::Turnaround how)
      : model_(std::move(traits), clock_),
        serial_(model_, clock_),
        line_(serial_, clock_, "/dev/ttyMODEL0", Waiting(how)) {
    model_.AnswerEachFrame({0x02, 0x00, 0x02}, std::chrono::milliseconds(25));
    if (const auto error = line_.Open()) Fail(error->message);
  }

  void Upload() {
    kwelo::ShowOptions chunks_only;  // the 32 chunks, as "Print Image" sends them
    chunks_only.home = false;
    const double cpu_before = ThreadCpuMs();
    const auto start = Steady::now();
    const kwelo::UploadReport report = line_.Show(image_, chunks_only);
    run_.wall_ms += MsSince(start);
    run_.cpu_ms += ThreadCpuMs() - cpu_before;
    if (!report.result.ok() || report.exchanges != commands::kUploadChunks) {
      Fail("the driver model's answers were not accepted");
    }
  }

  // Errors go into a copy, so run_ keeps only the sums and a second call would not add the frames
  // twice.
  Run Result() const {
    Run run = run_;
    for (const auto& frame : model_.KeyedFrames()) {
      // Nanoseconds to milliseconds: a release 23,000,000 ns after the stop bit is 23.0 ms, which
      // against a turnaround of 22.9 ms counts as 0.1 ms late.
      const double after_ms = static_cast<double>(frame.released - frame.last_stop_bit) / 1e6;
      run.errors_ms.push_back(after_ms - TurnaroundMs(frame.bytes - 1));
    }
    return run;
  }

 private:
  link::SystemClock clock_;
  testing::SerialDriverModel model_;
  link::PosixSerialSystem serial_;
  engine::Line line_;
  const commands::DisplayImage image_ = StripesImage();
  Run run_;
};

// Needs at least one frame, because the least error is read straight from min_element. With 384
// errors the 99th percentile has rank ceil(380.16) = 381, which leaves three worse ones above it.
std::string Describe(const Run& run) {
  return Fixed(run.cpu_ms, 0) + " ms CPU in " + Fixed(run.wall_ms, 0) + " ms; RTS late " +
         Fixed(Median(run.errors_ms), 3) + " ms median, " + Fixed(Percentile(run.errors_ms, 0.99), 3) + " ms p99, " +
         Fixed(*std::min_element(run.errors_ms.begin(), run.errors_ms.end()), 3) + " ms least of " +
         std::to_string(run.errors_ms.size());
}

}  // namespace

std::vector<Figure> MeasureTurnaroundWaits() {
  struct Driver {
    const char* name;
    testing::DriverTraits (*traits)();
  };
  std::vector<Figure> figures;
  for (const Driver& driver : {Driver{"16550", testing::Uart16550}, Driver{"ftdi_sio", testing::FtdiAdapter}}) {
    // In turns, so that both waits meet the same machine.
    Uploader spinning(driver.traits(), kwelo::Turnaround::Spin);
    Uploader sleeping(driver.traits(), kwelo::Turnaround::SleepThenSpin);
    for (int i = 0; i < kUploads; ++i) {
      spinning.Upload();
      sleeping.Upload();
    }
    const Run spin = spinning.Result(), sleep = sleeping.Result();
    std::printf("upload on the %s model, spin: %s\n", driver.name, Describe(spin).c_str());
    std::printf("upload on the %s model, sleep then spin: %s\n", driver.name, Describe(sleep).c_str());
    const double spin_share = spin.cpu_ms / spin.wall_ms, sleep_share = sleep.cpu_ms / sleep.wall_ms;
    const double spin_median = Median(spin.errors_ms), sleep_median = Median(sleep.errors_ms);
    const double sleep_p99 = Percentile(sleep.errors_ms, 0.99), spin_p99 = Percentile(spin.errors_ms, 0.99);
    const bool never_early = *std::min_element(sleep.errors_ms.begin(), sleep.errors_ms.end()) >= 0 &&
                             *std::min_element(spin.errors_ms.begin(), spin.errors_ms.end()) >= 0;
    figures.push_back({.name = std::string("upload CPU / wall, ") + driver.name + " model, sleep then spin",
                       .ratio = Fixed(100 * sleep_share, 1) + " % (spin " + Fixed(100 * spin_share, 1) + " %)",
                       .measured = Describe(sleep),
                       .reference = "spin: " + Describe(spin),
                       .goal = "≤ 5 %",
                       .met = sleep_share <= 0.05});
    // Measured to the microsecond, "no worse" allows the clock's own jitter.
    figures.push_back({.name = std::string("RTS release error, ") + driver.name + " model, sleep then spin",
                       .ratio = Fixed(sleep_median, 3) + " ms median, " + Fixed(sleep_p99, 3) + " ms p99",
                       .measured = "spin " + Fixed(spin_median, 3) + " ms median, " + Fixed(spin_p99, 3) + " ms p99",
                       .reference = "spin",
                       .goal = "median ≤ spin's + 0.005 ms, p99 ≤ spin's + 0.5 ms, never early",
                       .met = sleep_median <= spin_median + 0.005 && sleep_p99 <= spin_p99 + 0.5 && never_early});
  }
  return figures;
}

}  // namespace vuvi::bench
