#include "bench/many_terminals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bench/line_floor.h"
#include "bench/samples.h"
#include "bench/thread_cpu.h"
#include "bench/upload_picture.h"
#include "bench/setup.h"
#include "engine/line.h"
#include "kwelo/async_terminal.h"
#include "link/posix_serial.h"
#include "sim/simulated_terminal.h"
#include "tests/support/cpu_time.h"
#include "tests/support/serial_driver_model.h"

namespace vuvi::bench {

namespace {

constexpr int kTerminals = 16;
constexpr int kUploadsEach = 3;
// One terminal alone uploads more often on the driver model, so that its
// 99th percentile rests on some 200 frames rather than on its worst two.
constexpr int kUploadsAlone = 6;
constexpr int kSimulatedUploadsAlone = 2;

double MsBetween(Steady::time_point from, Steady::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// As vuvictl opens its terminal: the turnaround slept and then spun, the
// keyed stretch at real-time priority where the system allows it.
kwelo::OpenOptions AsVuvictl() {
  kwelo::OpenOptions options;
  options.realtime_priority = true;
  return options;
}

// The 32 chunks alone, as "Print Image" sends them: the floor's frames.
kwelo::ShowOptions ChunksOnly() {
  kwelo::ShowOptions options;
  options.home = false;
  return options;
}

// ---- Uploads to paced simulated terminals, through the asynchronous face ----

// One simulated terminal and the library's asynchronous terminal on it.
struct Lane {
  // Noted on the terminal's thread, read once it is idle.
  struct Marks {
    std::vector<std::uint64_t> requests;      // each frame's request
    std::vector<Steady::time_point> begun;    // each frame: about to go
    std::vector<Steady::time_point> replied;  // each frame: its wait over
  } marks;
  sim::SimulatedTerminal simulator{Paced()};
  std::optional<kwelo::AsyncTerminal> terminal;
  std::vector<kwelo::Pending<kwelo::UploadReport>> uploads;
};

struct UploadRun {
  std::vector<double> ratios;  // each upload / its floor
  double wall_ms = 0;
  double host_cpu_ms = 0;
  double simulator_cpu_ms = 0;
};

UploadRun UploadToSimulators(int terminals, int uploads_each) {
  std::vector<std::unique_ptr<Lane>> lanes;
  const ThreadIds before = RunningThreads();
  for (int i = 0; i < terminals; ++i) {
    auto lane = std::make_unique<Lane>();
    Start(lane->simulator);
    lanes.push_back(std::move(lane));
  }
  HostCpu cpu(Started(before, RunningThreads()));
  for (auto& lane : lanes) {
    kwelo::AsyncOpenResult opened = kwelo::AsyncTerminal::Open(lane->simulator.DevicePath(), AsVuvictl());
    if (!opened) Fail(opened.error.message);
    lane->terminal.emplace(std::move(*opened.terminal));
    Lane::Marks& marks = lane->marks;
    lane->terminal->SetEvents([&marks](const kwelo::Event& event) {
      if (event.kind == kwelo::Event::Kind::Sending) {
        marks.requests.push_back(event.request);
        marks.begun.push_back(event.start);
      } else if (event.kind == kwelo::Event::Kind::Replied) {
        marks.replied.push_back(event.start + event.duration);
      }
    });
  }
  for (auto& lane : lanes) {
    for (int i = 0; i < 3; ++i) lane->terminal->Clear();  // caches and the threads warm
  }
  for (auto& lane : lanes) {
    lane->terminal->WaitIdle();
    lane->simulator.ClearRecords();
    lane->marks = {};
  }

  const commands::DisplayImage stripes = StripesImage();
  cpu.Start();
  const auto start = Steady::now();
  for (int u = 0; u < uploads_each; ++u) {
    for (auto& lane : lanes) lane->uploads.push_back(lane->terminal->Show(stripes, ChunksOnly()));
  }
  for (auto& lane : lanes) lane->terminal->WaitIdle();
  UploadRun run;
  run.wall_ms = MsSince(start);
  run.host_cpu_ms = cpu.HostMs();
  run.simulator_cpu_ms = cpu.SimulatorMs();

  for (auto& lane : lanes) {
    for (const auto& upload : lane->uploads) {
      const kwelo::UploadReport& report = upload.Wait();
      if (!report.result.ok()) Fail("an upload to one of many terminals: " + report.result.message());
    }
    if (std::abs(FloorOfRecordsMs(lane->simulator.Records()) - uploads_each * UploadFloorMs()) > 0.01 * uploads_each) {
      Fail("the uploads to one of many terminals put other frames on the line than 31 of 19 bytes and one of 11");
    }
    const Lane::Marks& marks = lane->marks;
    if (marks.begun.size() != marks.replied.size()) Fail("a frame to one of many terminals had no end");
    // Each upload from its first frame's start to its last reply's end.
    for (const auto& upload : lane->uploads) {
      std::optional<Steady::time_point> first, last;
      for (std::size_t f = 0; f < marks.requests.size(); ++f) {
        if (marks.requests[f] != upload.Id()) continue;
        if (!first) first = marks.begun[f];
        last = marks.replied[f];
      }
      if (!first) Fail("an upload to one of many terminals sent nothing");
      run.ratios.push_back(MsBetween(*first, *last) / UploadFloorMs());
    }
  }
  return run;
}

// ---- RTS released on 16550 driver models, each line on a thread of its own ----

// The engine's line on a 16550 model that keeps the real clock; the far end
// answers each frame 25 ms after its last stop bit (past the longest
// turnaround, 22.9 ms), as the terminal does.
struct ModelLine {
  explicit ModelLine(int number)
      : path("/dev/ttyMODEL" + std::to_string(number)),
        model(testing::Uart16550(), clock, path),
        serial(model, clock, ""),  // no lock files: the models are no devices of this machine
        line(serial, clock, path, AsVuvictl()) {
    model.AnswerEachFrame({0x02, 0x00, 0x02}, std::chrono::milliseconds(25));
  }

  std::string path;
  link::SystemClock clock;
  testing::SerialDriverModel model;
  link::PosixSerialSystem serial;
  engine::Line line;
  double cpu_ms = 0;
  std::string failure;
};

struct ReleaseRun {
  std::vector<double> late_ms;  // each frame: RTS released − (last stop bit + turnaround)
  double wall_ms = 0;
  double cpu_ms = 0;
};

ReleaseRun UploadToModels(int terminals, int uploads_each) {
  std::vector<std::unique_ptr<ModelLine>> lines;
  for (int i = 0; i < terminals; ++i) {
    lines.push_back(std::make_unique<ModelLine>(i));
    if (const auto error = lines.back()->line.Open()) Fail(error->message);
  }
  const commands::DisplayImage stripes = StripesImage();
  std::latch ready(terminals + 1);
  std::vector<std::thread> threads;
  for (auto& line : lines) {
    threads.emplace_back([&ready, &stripes, uploads_each, &line = *line] {
      ready.arrive_and_wait();
      const auto cpu = testing::ThreadCpuTime();
      for (int u = 0; u < uploads_each; ++u) {
        const kwelo::UploadReport report = line.line.Show(stripes, ChunksOnly());
        if (!report.result.ok()) line.failure = report.result.message();
      }
      line.cpu_ms = std::chrono::duration<double, std::milli>(testing::ThreadCpuTime() - cpu).count();
    });
  }
  ready.arrive_and_wait();
  const auto start = Steady::now();
  for (auto& thread : threads) thread.join();
  ReleaseRun run;
  run.wall_ms = MsSince(start);
  for (const auto& line : lines) {
    if (!line->failure.empty()) Fail("an upload to one of many driver models: " + line->failure);
    run.cpu_ms += line->cpu_ms;
    for (const auto& frame : line->model.KeyedFrames()) {
      const double after_ms = static_cast<double>(frame.released - frame.last_stop_bit) / 1e6;
      run.late_ms.push_back(after_ms - TurnaroundMs(frame.bytes - 1));
    }
  }
  return run;
}

std::string Releases(const ReleaseRun& run) {
  return Fixed(Median(run.late_ms), 3) + " ms median, " + Fixed(Percentile(run.late_ms, 0.99), 3) + " ms p99, " +
         Fixed(Worst(run.late_ms), 3) + " ms worst, " +
         Fixed(*std::min_element(run.late_ms.begin(), run.late_ms.end()), 3) + " ms least of " +
         std::to_string(run.late_ms.size()) + "; " + Fixed(100 * run.cpu_ms / run.wall_ms, 1) + " % CPU";
}

std::string Cpu(const UploadRun& run) {
  return Fixed(100 * run.host_cpu_ms / run.wall_ms, 1) + " % CPU (" + Fixed(run.host_cpu_ms, 0) + " ms in " +
         Fixed(run.wall_ms / 1000, 1) + " s; the simulators " + Fixed(run.simulator_cpu_ms, 0) + " ms apart)";
}

}  // namespace

std::vector<Figure> MeasureManyTerminals() {
  const UploadRun alone = UploadToSimulators(1, kSimulatedUploadsAlone);
  const UploadRun many = UploadToSimulators(kTerminals, kUploadsEach);
  std::printf("uploads to one simulated terminal alone: %.3f x floor median; %s\n", Median(alone.ratios),
              Cpu(alone).c_str());
  std::printf("uploads to %d simulated terminals at once: %.3f x floor median, %.3f worst; %s\n", kTerminals,
              Median(many.ratios), Worst(many.ratios), Cpu(many).c_str());
  const ReleaseRun released_alone = UploadToModels(1, kUploadsAlone);
  const ReleaseRun released_many = UploadToModels(kTerminals, kUploadsEach);
  std::printf("RTS late on one 16550 model alone: %s\n", Releases(released_alone).c_str());
  std::printf("RTS late on %d 16550 models at once: %s\n", kTerminals, Releases(released_many).c_str());

  const double worst = Worst(many.ratios);
  const double p99_many = Percentile(released_many.late_ms, 0.99);
  const double p99_alone = Percentile(released_alone.late_ms, 0.99);
  const bool never_early = *std::min_element(released_many.late_ms.begin(), released_many.late_ms.end()) >= 0;
  const std::string terminals = std::to_string(kTerminals) + " terminals at once";
  return {
      {.name = terminals + ": each upload / floor",
       .ratio = Fixed(worst, 3) + " worst (median " + Fixed(Median(many.ratios), 3) + ")",
       .measured = std::to_string(many.ratios.size()) + " uploads to paced simulated terminals; " + Cpu(many),
       .reference = "floor " + Fixed(UploadFloorMs(), 1) + " ms; one alone " + Fixed(Median(alone.ratios), 3) +
                    " median, " + Cpu(alone),
       .goal = "≤ 1.05 each",
       .met = worst <= 1.05},
      {.name = terminals + ": RTS release error, 16550 models",
       .ratio = Fixed(p99_many, 3) + " ms p99 (one alone " + Fixed(p99_alone, 3) + ")",
       .measured = Releases(released_many),
       .reference = "one alone: " + Releases(released_alone),
       .goal = "p99 ≤ one alone's + 0.5 ms, never early",
       .met = p99_many <= p99_alone + 0.5 && never_early},
  };
}

}  // namespace vuvi::bench
