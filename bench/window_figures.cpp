/*
 * Measures how much processor time the window spends on an upload that gets no reply, and how
 * clicks fare while an answered upload runs. Each measurement shows a window on a device path,
 * presses the button named BTPrint and runs the event loop in Settle until no command is pending.
 * What was timed is then set against a floor or a goal in a Figure. The windows live on the
 * calling thread, so their events are handled only while that thread runs the loop.
 */
#include "bench/window_figures.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/line_floor.h"
#include "bench/samples.h"
#include "bench/setup.h"
#include "kwelo/limits.h"
#include "sim/simulated_terminal.h"
#include "tests/support/cpu_time.h"
#include "tests/support/pty_peer.h"
#include "window/main.h"

namespace vuvi::bench {

namespace {

constexpr int kClickEveryMs = 10;
constexpr int kAnsweredBeforeHangUp = 3;
constexpr int kUploadsWithAClick = 5;
// Counts frames from the click on, so 11 means that the frames of chunks 0 to 10 have come in.
constexpr std::uint64_t kChunkClickedIn = 11;

// Until every command clicked has been answered and shown; the window's
// events are handled as they come, without spinning.
void Settle(window::TForm1& form) {
  // The wait sleeps until an event comes, so the count is looked at again only after one: the end
  // of a command must reach this thread as an event.
  while (form.CommandsPending() > 0)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::unique_ptr<window::TForm1> ShownWindow(const std::string& device) {
  auto form = std::make_unique<window::TForm1>();
  form->SetDeviceOverride(device);
  form->SetDiagnostics([](const std::string&) {});
  form->SetErrorReporter([](const QString& message) {
    std::fprintf(stderr, "vuvi_bench: the window reported: %s\n", qPrintable(message));
  });
  form->show();  // opens the port
  QCoreApplication::processEvents();
  return form;
}

QAbstractButton* Button(window::TForm1& form, const char* name) {
  auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(name));
  if (!button) Fail(std::string("the window has no ") + name);
  return button;
}

struct CpuShare {
  double wall_ms;
  double cpu_ms;
  double spin_ms;  // the turnarounds that fall into wall_ms
};

Figure CpuFigure(const char* name, const CpuShare& s) {
  // With 4000 ms of wall time, 50 ms of CPU and 20 ms of spin the shares are 1.25 % and 0.50 %;
  // the goal is then 1.50 % and is met. The wall time must not be zero.
  const double share = s.cpu_ms / s.wall_ms, spin_share = s.spin_ms / s.wall_ms;
  return {.name = name,
          .ratio = Fixed(100 * share, 2) + " %",
          .measured = Fixed(s.cpu_ms, 0) + " ms CPU in " + Fixed(s.wall_ms / 1000, 2) + " s",
          .reference = "wall time; the spin's share " + Fixed(100 * spin_share, 2) + " %",
          .goal = "≤ " + Fixed(100 * (spin_share + 0.01), 2) + " %",
          .met = share <= spin_share + 0.01};
}

CpuShare WholeUploadCpu(const std::string& device) {
  auto form = ShownWindow(device);
  // CPU time is read first here and last in the return below, whose braces evaluate from left to
  // right, so the CPU span encloses the wall span.
  const auto cpu = testing::OwnCpuTime();
  const auto start = Steady::now();
  Button(*form, "BTPrint")->click();
  Settle(*form);
  return {MsSince(start), std::chrono::duration<double, std::milli>(testing::OwnCpuTime() - cpu).count(),
          UploadSpinMs()};
}

}  // namespace

std::vector<Figure> MeasureUploadCpu() {
  std::vector<Figure> figures;

  testing::PtyPeer silent;  // never answers
  const CpuShare open = WholeUploadCpu(silent.path());
  std::printf("no-reply upload, port open: %.0f ms CPU in %.0f ms\n", open.cpu_ms, open.wall_ms);
  figures.push_back(CpuFigure("CPU / wall, no-reply upload, port open", open));

  const CpuShare none = WholeUploadCpu("/dev/nonexistent-vuvi-port");
  std::printf("no-reply upload, no port: %.0f ms CPU in %.0f ms\n", none.cpu_ms, none.wall_ms);
  figures.push_back(CpuFigure("CPU / wall, no-reply upload, no port", none));

  // The far end answers three chunks, then closes while the fourth is
  // awaited; from then on the window finds no device before each chunk.
  testing::PtyPeer peer;
  auto form = ShownWindow(peer.path());
  std::chrono::nanoseconds cpu_at{};
  Steady::time_point at;
  peer.AnswerThenHangUp(kAnsweredBeforeHangUp, std::chrono::milliseconds(50), [&] {
    cpu_at = testing::OwnCpuTime();
    at = Steady::now();
  });
  Button(*form, "BTPrint")->click();
  Settle(*form);
  const auto cpu_end = testing::OwnCpuTime();
  const double wall = MsSince(at);
  peer.Join();
  // 32 - 3 - 1 = 28 chunks come after the awaited one. The spin below counts 27 of them with 18
  // and the last with 10, the 0x0A that ClickAfterUpload looks for at the front of the last
  // chunk's frame.
  const int later_chunks = 32 - kAnsweredBeforeHangUp - 1;
  const CpuShare gone{wall, std::chrono::duration<double, std::milli>(cpu_end - cpu_at).count(),
                      (later_chunks - 1) * TurnaroundMs(18) + TurnaroundMs(10)};
  std::printf("no-reply upload, device hung up: %.0f ms CPU in %.0f ms\n", gone.cpu_ms, gone.wall_ms);
  figures.push_back(CpuFigure("CPU / wall, upload after the device hung up", gone));
  return figures;
}

namespace {

Figure ClickDelay() {
  sim::SimulatedTerminal terminal(Paced());
  Start(terminal);
  auto form = ShownWindow(terminal.DevicePath());
  QAbstractButton* up = Button(*form, "SBUP");

  std::mutex mutex;
  // Times of clicks posted and not yet handled, oldest first. Both threads touch it, so the mutex
  // guards it; delays is used by the window's thread alone.
  std::deque<Steady::time_point> posted;
  std::vector<double> delays;
  QObject::connect(up, &QAbstractButton::clicked, up, [&] {
    // Read before the lock is taken, so a wait for the mutex does not count as delay. Queued calls
    // arrive in the order they were posted, so the front entry belongs to this click.
    const auto now = Steady::now();
    std::lock_guard lock(mutex);
    if (posted.empty()) return;
    delays.push_back(std::chrono::duration<double, std::milli>(now - posted.front()).count());
    posted.pop_front();
  });

  // The clicks come from another thread, as the window system's would,
  // whatever the window's thread is doing.
  std::atomic<bool> uploading{true};
  std::thread clicker([&] {
    auto next = Steady::now();
    while (uploading) {
      // Steps from the previous target rather than from now, so a late wake-up does not shift the
      // later clicks: 10, 20, 30 ms.
      next += std::chrono::milliseconds(kClickEveryMs);
      std::this_thread::sleep_until(next);
      {
        // The time goes in before the call is queued, so the handler finds its entry; the inner
        // block frees the mutex before posting.
        std::lock_guard lock(mutex);
        posted.push_back(Steady::now());
      }
      QMetaObject::invokeMethod(
          up, [up] { up->click(); }, Qt::QueuedConnection);
    }
  });
  const auto start = Steady::now();
  Button(*form, "BTPrint")->click();
  Settle(*form);
  const double upload_ms = MsSince(start);
  uploading = false;
  clicker.join();
  // The clicks posted last.
  while (true) {
    // The clicker has ended, so the queue can only shrink. Events are handled before the lock is
    // taken, as the handler locks the same mutex and would otherwise deadlock.
    QCoreApplication::processEvents();
    std::lock_guard lock(mutex);
    if (posted.empty()) break;
  }
  const double worst = Worst(delays), median = Median(delays);
  const double exchange = ExchangeFloorMs(19, 3);
  std::printf("click during an answered upload (%.0f ms): median %.1f ms, worst %.1f ms of %zu clicks\n", upload_ms,
              median, worst, delays.size());
  // The ratio is against one exchange, but the goal is a fixed 60 ms: a worst delay of 30 ms over
  // a floor of 40 ms shows 0.750 and is met.
  return {.name = "click-to-handler delay during an upload / one exchange",
          .ratio = Fixed(worst / exchange, 3) + " worst",
          .measured = Fixed(worst, 1) + " ms worst, " + Fixed(median, 1) + " ms median of " +
                      std::to_string(delays.size()) + " clicks",
          .reference = "19-byte exchange's floor " + Fixed(exchange, 1) + " ms",
          .goal = "≤ 60 ms worst",
          .met = worst <= 60.0};
}

// "CLS" clicked while a chunk's reply is awaited waits for the whole upload;
// then its frame goes at once: from the last chunk's reply on the line to the
// CLS frame in at the terminal, no more than one CLS exchange's floor.
Figure ClickAfterUpload() {
  sim::SimulatedTerminal terminal(Paced());
  Start(terminal);
  auto form = ShownWindow(terminal.DevicePath());
  std::vector<double> gaps;
  bool in_order = true;
  for (int round = 0; round < kUploadsWithAClick; ++round) {
    terminal.ClearRecords();
    const std::uint64_t before = terminal.FramesReceived();
    Button(*form, "BTPrint")->click();
    // Past chunk 10's frame: its reply is awaited, or soon will be.
    while (terminal.FramesReceived() < before + kChunkClickedIn) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    Button(*form, "BTCLS")->click();
    Settle(*form);

    const std::vector<sim::FrameRecord> records = terminal.Records();
    std::vector<const sim::FrameRecord*> received;
    const sim::FrameRecord* last_reply = nullptr;
    for (const sim::FrameRecord& record : records) {
      if (record.direction == sim::FrameRecord::Direction::Received) {
        received.push_back(&record);
      } else if (received.size() == static_cast<std::size_t>(kwelo::kUploadChunks)) {
        // Set only while exactly 32 frames are in, so it is the reply to the last chunk; the CLS
        // frame makes 33, and its own reply is passed over.
        last_reply = &record;
      }
    }
    // The size is tested first, which makes back() and the index valid. The round counts when 33
    // frames came, CLS last and the last chunk just before it.
    const bool cls_last = received.size() == kwelo::kUploadChunks + 1 &&
                          received.back()->bytes == std::vector<std::uint8_t>{0x02, 0x43, 0x41} &&
                          received[kwelo::kUploadChunks - 1]->bytes.front() == 0x0A;
    if (!cls_last || !last_reply) {
      // Such a round adds no gap, but the figure as a whole is then not met.
      in_order = false;
      continue;
    }
    gaps.push_back(std::chrono::duration<double, std::milli>(received.back()->time - last_reply->time).count());
  }
  const double worst = Worst(gaps), median = Median(gaps);
  const double floor = ExchangeFloorMs(3, 3);
  std::printf("click during an upload, its frame after the last chunk's reply: median %.1f ms, worst %.1f ms%s\n",
              median, worst, in_order ? "" : ", NOT AFTER THE UPLOAD");
  return {.name = "a click during an upload: its frame after the last chunk's reply / one exchange",
          .ratio = Fixed(worst / floor, 3) + " worst",
          .measured = Fixed(worst, 1) + " ms worst, " + Fixed(median, 1) + " ms median of " +
                      std::to_string(gaps.size()) + " uploads" + (in_order ? "" : "; a frame out of order"),
          .reference = "CLS exchange's floor " + Fixed(floor, 1) + " ms",
          .goal = "≤ 1 worst, after the 32 chunks",
          .met = in_order && worst <= floor};
}

}  // namespace

std::vector<Figure> MeasureClicks() {
  return {ClickDelay(), ClickAfterUpload()};
}

}  // namespace vuvi::bench
