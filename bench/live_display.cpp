#include "bench/live_display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bench/line_floor.h"
#include "bench/samples.h"
#include "bench/status_page.h"
#include "bench/thread_cpu.h"
#include "bench/setup.h"
#include "kwelo/async_terminal.h"
#include "sim/simulated_terminal.h"

namespace vuvi::bench {

namespace {

using commands::DisplayImage;

constexpr int kPicturesPerSecond = 30;
constexpr int kSeconds = 10;
constexpr int kPictures = kPicturesPerSecond * kSeconds;
// From a picture's turn on the terminal's thread to its first byte in at
// the simulated terminal: the frame's keying and write, the simulator's
// wake-up. A picture that had been superseded and still went would come
// an exchange (15 ms or more) later than its successor's hand-over.
constexpr double kTurnSlackMs = 2.0;

double MsBetween(Steady::time_point from, Steady::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A frame counter on a page: each picture differs from the one before in a
// digit or a few, within one bank. As whole pictures, noise of its own for
// each: every update is a whole upload.
DisplayImage LivePicture(int index, bool whole) {
  DisplayImage page{};
  if (whole) {
    std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(index + 1);
    for (auto& byte : page) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
    return page;
  }
  WriteText(page, 4, 0, "LIVE");
  char counter[16];
  std::snprintf(counter, sizeof counter, "BILD %03d", index);
  WriteText(page, 4, 16, counter);
  return page;
}

struct Handed {
  kwelo::Pending<kwelo::UploadReport> pending;
  Steady::time_point at;  // ShowLatest returned: from here on it waits in the queue or runs
};

// One update that went out, as the simulated terminal saw it.
struct Sent {
  int picture = 0;
  Steady::time_point first_byte;  // the first frame's first byte in
  Steady::time_point last_reply;  // the last frame's reply out
};

struct LiveRun {
  int sent = 0;
  int superseded = 0;
  int exchanges = 0;
  int stale = 0;                 // sent although a newer picture had been handed over before
  double latest_turn_ms = -1e9;  // the largest first byte − next hand-over among those sent
  int finishing_after_last = 0;  // updates but the newest's that ended after the last hand-over
  bool newest_shown = false;
  double newest_after_ms = 0;   // from the last hand-over to the LCD showing it
  double update_ms = 0;         // median of the updates sent, first byte in to last reply out
  double newest_update_ms = 0;  // its first byte in to the LCD showing it
  double wall_ms = 0;
  double host_cpu_ms = 0;
  double simulator_cpu_ms = 0;
  std::string problem;
};

struct LcdChange {
  Steady::time_point at;
  sim::LcdImage image;
};

LiveRun RunLive(bool whole) {
  // What the simulator's thread and the terminal's thread note down,
  // declared first: it outlives both.
  std::mutex lcd_mutex;
  std::vector<LcdChange> lcd_changes;
  // The request of each frame, in order; written on the terminal's thread,
  // read once it is idle.
  std::vector<std::uint64_t> frame_requests;

  sim::SimulatedTerminal terminal(Paced());
  const ThreadIds before = RunningThreads();
  Start(terminal);
  HostCpu cpu(Started(before, RunningThreads()));
  terminal.SetLcdObserver([&](const sim::LcdState& lcd) {
    const std::lock_guard lock(lcd_mutex);
    lcd_changes.push_back({Steady::now(), lcd.image});
  });

  // As vuvictl opens its terminal: the turnaround slept and then spun, the
  // keyed stretch at real-time priority where the system allows it.
  kwelo::OpenOptions options;
  options.realtime_priority = true;
  kwelo::AsyncOpenResult opened = kwelo::AsyncTerminal::Open(terminal.DevicePath(), options);
  if (!opened) Fail(opened.error.message);
  kwelo::AsyncTerminal& display = *opened.terminal;
  display.SetEvents([&frame_requests](const kwelo::Event& event) {
    if (event.kind == kwelo::Event::Kind::Sending) frame_requests.push_back(event.request);
  });
  // A blank screen it knows of: the first picture goes as an update too.
  for (int i = 0; i < 3; ++i) display.Clear().Wait();
  terminal.ClearRecords();
  frame_requests.clear();
  {
    const std::lock_guard lock(lcd_mutex);
    lcd_changes.clear();
  }

  std::vector<DisplayImage> pictures;
  for (int i = 0; i < kPictures; ++i) pictures.push_back(LivePicture(i, whole));
  std::vector<Handed> handed;
  handed.reserve(kPictures);
  cpu.Start();
  const auto start = Steady::now();
  const auto period = std::chrono::nanoseconds(1'000'000'000 / kPicturesPerSecond);
  for (int i = 0; i < kPictures; ++i) {
    std::this_thread::sleep_until(start + i * period);
    kwelo::Pending<kwelo::UploadReport> pending = display.ShowLatest(pictures[static_cast<std::size_t>(i)]);
    handed.push_back({std::move(pending), Steady::now()});
  }
  handed.back().pending.Wait();
  display.WaitIdle();
  LiveRun run;
  run.wall_ms = MsSince(start);
  run.host_cpu_ms = cpu.HostMs();
  run.simulator_cpu_ms = cpu.SimulatorMs();

  std::map<std::uint64_t, int> picture_of;
  for (int i = 0; i < kPictures; ++i) {
    const Handed& h = handed[static_cast<std::size_t>(i)];
    picture_of[h.pending.Id()] = i;
    const kwelo::Result& result = h.pending.Wait().result;
    if (result.outcome() == kwelo::Outcome::Superseded) {
      ++run.superseded;
    } else if (!result.ok()) {
      run.problem = "picture " + std::to_string(i) + " answered " + result.message();
    }
  }

  // The frames the terminal received, each with the request that sent it.
  const std::vector<sim::FrameRecord> records = terminal.Records();
  std::vector<Sent> sent;
  std::size_t frame = 0;
  for (std::size_t r = 0; r < records.size(); ++r) {
    if (records[r].direction != sim::FrameRecord::Direction::Received) continue;
    if (frame >= frame_requests.size()) break;
    const auto it = picture_of.find(frame_requests[frame++]);
    if (it == picture_of.end()) {
      run.problem = "a frame of no picture went out";
      continue;
    }
    const Steady::time_point first_byte =
        records[r].time -
        std::chrono::duration_cast<Steady::duration>(sim::kCharacterTime * static_cast<long>(records[r].bytes.size()));
    const bool answered = r + 1 < records.size() && records[r + 1].direction == sim::FrameRecord::Direction::Sent;
    const Steady::time_point reply = answered ? records[r + 1].time : records[r].time;
    if (sent.empty() || sent.back().picture != it->second) {
      sent.push_back({it->second, first_byte, reply});
    } else {
      sent.back().last_reply = reply;
    }
    ++run.exchanges;
  }
  if (static_cast<std::size_t>(run.exchanges) != frame_requests.size()) {
    run.problem = std::to_string(frame_requests.size()) + " frames sent, " + std::to_string(run.exchanges) +
                  " received by the simulated terminal";
  }
  run.sent = static_cast<int>(sent.size());
  if (run.sent + run.superseded != kPictures) run.problem = "pictures neither sent nor superseded";

  const Steady::time_point last_handed = handed.back().at;
  std::vector<double> durations;
  for (const Sent& s : sent) {
    durations.push_back(MsBetween(s.first_byte, s.last_reply));
    if (s.picture + 1 < kPictures) {
      const double turn = MsBetween(handed[static_cast<std::size_t>(s.picture) + 1].at, s.first_byte);
      run.latest_turn_ms = std::max(run.latest_turn_ms, turn);
      if (turn > kTurnSlackMs) ++run.stale;
      if (s.last_reply > last_handed) ++run.finishing_after_last;
    }
  }
  run.update_ms = Median(durations);
  const bool newest_last = !sent.empty() && sent.back().picture == kPictures - 1;
  if (!newest_last) run.problem = "the newest picture was not sent last";

  const DisplayImage& newest = pictures.back();
  const auto shows_newest = [&newest](const sim::LcdImage& image) {
    return std::equal(image.begin(), image.end(), newest.begin());
  };
  run.newest_shown = shows_newest(terminal.Lcd().image);
  terminal.SetLcdObserver({});
  for (const LcdChange& change : lcd_changes) {
    if (change.at >= last_handed && shows_newest(change.image)) {
      run.newest_after_ms = MsBetween(last_handed, change.at);
      if (newest_last) run.newest_update_ms = MsBetween(sent.back().first_byte, change.at);
      break;
    }
  }
  return run;
}

Figure LiveFigure(const char* what, const LiveRun& run) {
  const bool within_one = run.finishing_after_last <= 1;
  const bool met = run.problem.empty() && run.newest_shown && within_one && run.stale == 0;
  std::string measured =
      std::to_string(run.sent) + " of " + std::to_string(kPictures) + " sent (" + std::to_string(run.superseded) +
      " superseded) in " + std::to_string(run.exchanges) + " exchanges; newest on the LCD " +
      Fixed(run.newest_after_ms, 0) + " ms after the last, behind " + std::to_string(run.finishing_after_last) +
      " running; superseded sent: " + std::to_string(run.stale) + " (first bytes at most " +
      Fixed(run.latest_turn_ms, 1) + " ms after the next picture came, " + Fixed(kTurnSlackMs, 0) + " allowed); CPU " +
      Fixed(100 * run.host_cpu_ms / run.wall_ms, 1) + " % (" + Fixed(run.host_cpu_ms, 0) + " ms in " +
      Fixed(run.wall_ms / 1000, 1) + " s; the simulator " + Fixed(run.simulator_cpu_ms, 0) + " ms apart)";
  if (!run.problem.empty()) measured += "; " + run.problem;
  if (!run.newest_shown) measured += "; THE LCD DOES NOT SHOW THE NEWEST";
  return {.name = std::string("live display, 30 pictures a second for 10 s (") + what + ")",
          .ratio = Fixed(run.newest_after_ms / run.update_ms, 2) + " updates",
          .measured = measured,
          .reference = "an update: " + Fixed(run.update_ms, 1) + " ms median (the newest's " +
                       Fixed(run.newest_update_ms, 1) + " ms to the LCD)",
          .goal = "newest shown, behind ≤ 1 running update; none superseded sent",
          .met = met};
}

}  // namespace

std::vector<Figure> MeasureLiveDisplay() {
  std::vector<Figure> figures;
  for (const bool whole : {false, true}) {
    const char* what = whole ? "whole pictures" : "a frame counter";
    const LiveRun run = RunLive(whole);
    std::printf(
        "live display, %s: %d of %d sent, %d superseded, %d exchanges; newest on the LCD %.0f ms after the last "
        "(its update %.0f ms); %d superseded sent; CPU %.0f ms in %.0f ms, the simulator %.0f ms%s%s\n",
        what, run.sent, kPictures, run.superseded, run.exchanges, run.newest_after_ms, run.newest_update_ms, run.stale,
        run.host_cpu_ms, run.wall_ms, run.simulator_cpu_ms, run.problem.empty() ? "" : "; ", run.problem.c_str());
    figures.push_back(LiveFigure(what, run));
  }
  return figures;
}

}  // namespace vuvi::bench
