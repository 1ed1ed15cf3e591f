// The asynchronous face against the simulated terminal: requests run in the
// order they came, each answered once by its callback and its handle; bad
// arguments and a closed terminal answer at once; cancelling, closing and
// newest-wins answer every request they drop; keys are polled between
// requests; what a callback throws reaches the caller and not the thread;
// several threads submit, cancel and close at once.
#include "kwelo/async_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/library/library_fixture.h"
#include "tests/support/received_frames.h"

namespace kwelo::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kLong = 30s;  // no answer ever takes this long: a test that waits it out has hung

// Events as they came, without their spans.
class EventLog {
 public:
  EventHandler Handler() {
    return [this](const Event& event) {
      const std::lock_guard lock(mutex_);
      Event kept = event;
      kept.frame = {};
      kept.reply = {};
      if (event.kind == Event::Kind::Sending) sent_.push_back({event.request, vuvi::testing::Hex(event.frame)});
      events_.push_back(std::move(kept));
    };
  }
  std::vector<Event> Events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  // The frames sent, with the request each belonged to.
  std::vector<std::pair<std::uint64_t, std::string>> Sent() const {
    const std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<std::uint8_t> Keys() const {
    std::vector<std::uint8_t> keys;
    for (const Event& event : Events())
      if (event.kind == Event::Kind::Key) keys.push_back(event.key);
    return keys;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::pair<std::uint64_t, std::string>> sent_;
};

class AsyncTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }

  void Start(vuvi::sim::TerminalOptions options = {}) {
    sim = std::make_unique<vuvi::sim::SimulatedTerminal>(std::move(options));
    std::string error;
    ASSERT_TRUE(sim->Start(&error)) << error;
    AsyncOpenResult opened = AsyncTerminal::Open(sim->DevicePath());
    ASSERT_TRUE(opened) << opened.error.message;
    terminal = std::move(opened.terminal);
    terminal->SetEvents(log.Handler());
  }

  std::vector<std::string> Received() {
    auto frames = vuvi::testing::ReceivedHex(*sim);
    sim->ClearRecords();
    return frames;
  }

  // The frames of a whole upload without its cursor command.
  static DisplayImage Picture(std::uint8_t seed) {
    DisplayImage image{};
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * seed + 1);
    return image;
  }

  EventLog log;
  std::unique_ptr<vuvi::sim::SimulatedTerminal> sim;
  std::optional<AsyncTerminal> terminal;
};

TEST_F(AsyncTerminalTest, RequestsRunInOrderEachAnsweredByItsCallbackAndItsHandle) {
  std::vector<std::string> answered;
  std::mutex mutex;
  const auto note = [&](const char* what) {
    return [&, what](const Result& result) {
      const std::lock_guard lock(mutex);
      answered.push_back(std::string(what) + " " + result.message());
    };
  };
  const Pending<Result> reset = terminal->Reset(note("reset"));
  const Pending<Result> clear = terminal->Clear(note("clear"));
  const Pending<Result> cursor = terminal->SetTextCursor(12, 3, note("cursor"));
  const Pending<PrintReport> print = terminal->Print("Grüße");
  const Pending<KeysReport> keys = terminal->ReadKeys();
  EXPECT_TRUE(print.Wait().result.ok());
  EXPECT_EQ(print.Wait().sent, "Gr\xFC\xDF" "e");
  EXPECT_TRUE(keys.Wait().result.ok());
  EXPECT_TRUE(reset.Ready() && clear.Ready() && cursor.Ready()) << "answered in order";
  EXPECT_EQ(answered, (std::vector<std::string>{"reset accepted", "clear accepted", "cursor accepted"}));
  EXPECT_EQ(Received(), (std::vector<std::string>{Frame({0x02, 'R'}), Frame({0x02, 'C'}), Frame({0x04, 'S', 12, 3}),
                                                  Frame({0x07, 'P', 'G', 'r', 0xFC, 0xDF, 'e'}), Frame({0x02, 'T'})}));

  // Each exchange's events, stamped with its request: about to go, the wait,
  // the reply.
  std::vector<Event::Kind> of_cursor;
  for (const Event& event : log.Events())
    if (event.request == cursor.Id()) of_cursor.push_back(event.kind);
  EXPECT_EQ(of_cursor, (std::vector<Event::Kind>{Event::Kind::Sending, Event::Kind::Waiting, Event::Kind::Replied}));
  EXPECT_NE(reset.Id(), clear.Id());
}

TEST_F(AsyncTerminalTest, AnUploadReportsEachChunkAsItGoes) {
  const Pending<UploadReport> shown =
      terminal->Show(Picture(3), ShowOptions{.home = false, .keep_going = true, .progress = {}});
  const UploadReport& report = shown.Wait();
  EXPECT_TRUE(report.result.ok());
  EXPECT_EQ(report.exchanges, 32);
  std::vector<int> progress;
  for (const Event& event : log.Events())
    if (event.kind == Event::Kind::Progress && event.request == shown.Id()) progress.push_back(event.sent_bytes);
  ASSERT_EQ(progress.size(), 32u);
  EXPECT_EQ(progress.front(), 16);
  EXPECT_EQ(progress.back(), 504);
  EXPECT_EQ(sim->Lcd().image, Picture(3));
}

TEST_F(AsyncTerminalTest, BadArgumentsAndAClosedTerminalAreAnsweredAtOnceWithNothingSent) {
  std::atomic<int> callbacks{0};
  const auto counted = [&](const Result&) { ++callbacks; };
  const Pending<Result> cursor = terminal->SetTextCursor(85, 0, counted);
  const Pending<Result> bytes = terminal->WriteGraphics({}, counted);
  const Pending<TextReport> row = terminal->ShowText("x", 6);
  ASSERT_TRUE(cursor.Ready() && bytes.Ready() && row.Ready()) << "checked before anything is queued";
  EXPECT_EQ(cursor.Wait().outcome(), Outcome::InvalidArgument);
  EXPECT_EQ(bytes.Wait().outcome(), Outcome::InvalidArgument);
  EXPECT_EQ(row.Wait().result.outcome(), Outcome::InvalidArgument);
  EXPECT_EQ(callbacks.load(), 2);

  terminal->Close();
  EXPECT_FALSE(terminal->IsOpen());
  const Pending<Result> late = terminal->Reset(counted);
  ASSERT_TRUE(late.Ready());
  EXPECT_EQ(late.Wait(), Result::NotOpen());
  EXPECT_EQ(callbacks.load(), 3);
  EXPECT_TRUE(Received().empty());
}

TEST_F(AsyncTerminalTest, CancellingAnswersQueuedRequestsAtOnceAndStopsAnUploadBetweenChunks) {
  // The upload's third chunk cancels everything: the queued requests at
  // once, the upload itself before its next chunk.
  std::vector<Pending<Result>> queued;
  std::atomic<int> chunks{0};
  ShowOptions options{.home = false, .keep_going = true, .progress = [&](int, int) {
                        if (++chunks == 3) terminal->CancelAll();
                        return true;
                      }};
  const Pending<UploadReport> upload = terminal->Show(Picture(5), options);
  for (int i = 0; i < 5; ++i) queued.push_back(terminal->Clear());
  const Pending<Result> single = terminal->Reset();
  single.Cancel();
  const UploadReport report = upload.WaitFor(kLong).value();
  EXPECT_EQ(report.result, Result::Cancelled());
  EXPECT_EQ(report.exchanges, 3);
  for (const auto& request : queued) EXPECT_EQ(request.WaitFor(kLong), Result::Cancelled());
  EXPECT_EQ(single.WaitFor(kLong), Result::Cancelled());
  EXPECT_EQ(Received().size(), 3u) << "nothing after the third chunk";

  // The terminal goes on; what it shows is not known after a stopped upload.
  EXPECT_TRUE(terminal->Reset().WaitFor(kLong).value().ok());
  EXPECT_EQ(Received(), (std::vector<std::string>{Frame({0x02, 'R'})}));
}

TEST_F(AsyncTerminalTest, TheNewestPictureTakesThePlaceOfOneStillWaiting) {
  // A whole upload keeps the line while three pictures come: the first two
  // never go, the last is shown, by the changed bytes alone.
  ASSERT_TRUE(terminal->Clear().WaitFor(kLong).value().ok());
  Received();
  const Pending<UploadReport> running = terminal->Show(Picture(1));
  DisplayImage a = Picture(1), b = Picture(1), c = Picture(1);
  a[0] = 0xA0;
  b[100] = 0xB0;
  c[200] = 0xC0;
  const Pending<UploadReport> first = terminal->ShowLatest(a);
  const Pending<UploadReport> second = terminal->ShowLatest(b);
  const Pending<UploadReport> newest = terminal->ShowLatest(c);
  EXPECT_EQ(first.WaitFor(kLong).value().result, Result::Superseded());
  EXPECT_EQ(second.WaitFor(kLong).value().result, Result::Superseded());
  const UploadReport shown = newest.WaitFor(kLong).value();
  EXPECT_TRUE(shown.result.ok());
  EXPECT_TRUE(running.Ready());
  EXPECT_FALSE(shown.whole) << "the running upload made the picture known";
  EXPECT_EQ(sim->Lcd().image, c);
  const auto frames = Received();
  ASSERT_GE(frames.size(), 33u);
  EXPECT_EQ(frames.size(), 33u + 2u) << "the upload, then only what c changes: a cursor and one byte";
}

TEST_F(AsyncTerminalTest, KeysArePolledBetweenRequestsAndComeInOrder) {
  for (std::uint8_t key : {0x31, 0x1E, 0x0D}) ASSERT_TRUE(sim->PressKey(key));
  terminal->PollKeys(20ms);
  // Requests keep the line meanwhile; the polls go between them.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(terminal->SetVideo(i % 2 == 1).WaitFor(kLong).value().ok());
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (log.Keys().size() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(sim->PressKey(0x2A));
  while (log.Keys().size() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  terminal->PollKeys(0ms);
  EXPECT_EQ(log.Keys(), (std::vector<std::uint8_t>{0x31, 0x1E, 0x0D, 0x2A}));
  for (const Event& event : log.Events()) {
    if (event.kind == Event::Kind::Key) {
      EXPECT_EQ(event.request, 0u) << "key polling belongs to no request";
    }
  }
}

TEST_F(AsyncTerminalTest, WhatACallbackThrowsReachesTheCallerAndTheThreadGoesOn) {
  const Pending<Result> thrown = terminal->Reset([](const Result&) { throw std::runtime_error("from the callback"); });
  EXPECT_THROW(thrown.Wait(), std::runtime_error);
  EXPECT_TRUE(terminal->Clear().WaitFor(kLong).value().ok()) << "the thread lives";

  // An event handler that throws stops its own request as a cancel does.
  terminal->SetEvents([&](const Event& event) {
    if (event.kind == Event::Kind::Progress && event.sent_bytes == 32) throw std::logic_error("from the events");
  });
  const Pending<UploadReport> upload =
      terminal->Show(Picture(7), ShowOptions{.home = false, .keep_going = false, .progress = {}});
  EXPECT_THROW(upload.Wait(), std::logic_error);
  terminal->SetEvents(log.Handler());
  EXPECT_TRUE(terminal->ReadKeys().WaitFor(kLong).value().result.ok());
  const auto frames = Received();
  EXPECT_EQ(frames.size(), 1u + 1u + 2u + 1u) << "the reset, the clear, two chunks, the key read";
}

TEST_F(AsyncTerminalTest, AJobOfOnesOwnRunsInTurnWithTheBlockingTerminal) {
  std::vector<int> order;
  std::mutex mutex;
  const auto add = [&](int n) {
    const std::lock_guard lock(mutex);
    order.push_back(n);
  };
  terminal->Run([&](Terminal& t, const JobContext&) {
    add(1);
    return t.SetTextCursor(0, 1);
  });
  const Pending<Result> second = terminal->Run([&](Terminal& t, const JobContext& context) {
    add(2);
    EXPECT_FALSE(context.Cancelled());
    return t.Print("job").result;
  });
  EXPECT_TRUE(second.WaitFor(kLong).value().ok());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(Received(), (std::vector<std::string>{Frame({0x04, 'S', 0, 1}), Frame({0x05, 'P', 'j', 'o', 'b'})}));
  EXPECT_EQ(terminal->Run({}).Wait().outcome(), Outcome::InvalidArgument);
}

// Four threads submit to one terminal, a fifth cancels now and then, and
// the terminal is closed while requests still come: every handle gets its
// answer, the terminal receives only whole frames, and each thread's
// frames arrive in the order it submitted them.
TEST_F(AsyncTerminalTest, FourThreadsSubmitCancelAndCloseAndNoWaiterHangs) {
  constexpr int kThreads = 4, kEach = 30;
  std::vector<std::vector<Pending<Result>>> handles(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) {
        // Thread t's requests carry t and their number in the cursor's place.
        handles[static_cast<std::size_t>(t)].push_back(terminal->SetTextCursor(10 * t + i % 10, i % 6));
        if (i == kEach / 2 && t == 0) handles[0].back().Cancel();
      }
    });
  }
  std::thread canceller([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(3ms);
      terminal->CancelQueued();
    }
  });
  std::thread closer([&] {
    while (!go) std::this_thread::yield();
    std::this_thread::sleep_for(10ms);  // while the submitters still submit
    terminal->Close();
  });
  go = true;
  for (auto& thread : threads) thread.join();
  canceller.join();
  closer.join();

  int answered = 0;
  for (const auto& of_thread : handles) {
    for (const auto& handle : of_thread) {
      const auto result = handle.WaitFor(kLong);
      ASSERT_TRUE(result) << "a waiter hangs";
      EXPECT_TRUE(result->ok() || result->outcome() == Outcome::Cancelled || result->outcome() == Outcome::NotOpen)
          << result->message();
      ++answered;
    }
  }
  EXPECT_EQ(answered, kThreads * kEach);
  // Whole frames only, and in submission order within each thread.
  std::vector<int> last(kThreads, -1);
  for (const auto& record : sim->Records()) {
    if (record.direction != vuvi::sim::FrameRecord::Direction::Received) continue;
    ASSERT_EQ(record.bytes.size(), 5u);
    ASSERT_EQ(record.bytes[1], 'S');
    const int t = record.bytes[2] / 10;
    ASSERT_LT(t, kThreads);
    // x mod 10 and y mod 6 together give the number, 0 to 29.
    int number = 0;
    while (number % 10 != record.bytes[2] % 10 || number % 6 != record.bytes[3]) ++number;
    EXPECT_GT(number, last[static_cast<std::size_t>(t)]) << "thread " << t << "'s requests out of order";
    last[static_cast<std::size_t>(t)] = number;
  }
  EXPECT_TRUE(terminal->Idle());
}

TEST_F(AsyncTerminalTest, AnUnplugDuringABurstEndsTheRunningRequestAndTheQueuedOnesFailUntilItIsBack) {
  // The link the terminal is opened by, so a terminal started anew under it
  // is the same device to the library.
  const std::string link = ::testing::TempDir() + "kwelo-async-unplug-" + std::to_string(::getpid());
  vuvi::sim::TerminalOptions options;
  options.link_path = link;
  options.fault_spec = "3:hangup";
  sim = std::make_unique<vuvi::sim::SimulatedTerminal>(options);
  std::string error;
  ASSERT_TRUE(sim->Start(&error)) << error;
  AsyncOpenResult opened = AsyncTerminal::Open(link);
  ASSERT_TRUE(opened) << opened.error.message;
  terminal = std::move(opened.terminal);
  terminal->SetEvents(log.Handler());

  std::vector<Pending<Result>> burst;
  for (int i = 0; i < 5; ++i) burst.push_back(terminal->SetVideo(i % 2 == 1));
  EXPECT_TRUE(burst[0].WaitFor(kLong).value().ok());
  EXPECT_TRUE(burst[1].WaitFor(kLong).value().ok());
  EXPECT_EQ(burst[2].WaitFor(kLong).value().outcome(), Outcome::DeviceGone);
  EXPECT_EQ(burst[3].WaitFor(kLong).value().outcome(), Outcome::OpenFailed) << "the same path, still gone";
  EXPECT_EQ(burst[4].WaitFor(kLong).value().outcome(), Outcome::OpenFailed);
  const auto events = log.Events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const Event& e) { return e.kind == Event::Kind::DeviceGone; }),
            1);

  // Back under the same name: the next request reopens it.
  sim.reset();
  options.fault_spec.clear();
  sim = std::make_unique<vuvi::sim::SimulatedTerminal>(options);
  ASSERT_TRUE(sim->Start(&error)) << error;
  EXPECT_TRUE(terminal->Reset().WaitFor(kLong).value().ok());
  const auto later = log.Events();
  EXPECT_TRUE(std::any_of(later.begin(), later.end(), [](const Event& e) { return e.kind == Event::Kind::Reopened; }));
}

TEST_F(AsyncTerminalTest, AnIdleTerminalNoticesAHangUpByItself) {
  sim->Stop();
  const auto until = std::chrono::steady_clock::now() + 5s;
  const auto gone = [&] {
    const auto events = log.Events();
    return std::any_of(events.begin(), events.end(), [](const Event& e) { return e.kind == Event::Kind::DeviceGone; });
  };
  while (!gone() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(gone()) << "within a few of its 200 ms looks, without a request";
}

// A key read takes longer than a short interval on a paced line: the
// requests still get their turns between the polls.
TEST_F(AsyncTerminalTest, KeyPollsShorterThanAnExchangeLeaveTheRequestsTheirTurns) {
  vuvi::sim::TerminalOptions paced;
  paced.paced = true;
  Start(paced);
  terminal->PollKeys(1ms);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(terminal->Clear().WaitFor(kLong).has_value()) << "a request waits behind the polls";
  }
  terminal->PollKeys(0ms);
  const auto frames = Received();
  EXPECT_EQ(std::count(frames.begin(), frames.end(), Frame({0x02, 'C'})), 3);
}

TEST_F(AsyncTerminalTest, AClosePortIsReleasedWhenCloseReturnsAlsoAfterACloseFromACallback) {
  std::atomic<bool> asked{false};
  terminal->Reset([&](const Result&) {
    terminal->Close();  // from the terminal's thread: it only asks
    asked = true;
    std::this_thread::sleep_for(100ms);
  });
  while (!asked) std::this_thread::sleep_for(1ms);
  terminal->Close();
  OpenResult again = Terminal::Open(sim->DevicePath());
  EXPECT_TRUE(again) << "the port is still held: " << again.error.message;
}

TEST_F(AsyncTerminalTest, ACancelledTextPageStopsBetweenItsRows) {
  vuvi::sim::TerminalOptions paced;
  paced.paced = true;
  Start(paced);
  const Pending<TextReport> page = terminal->ShowText("one\ntwo\nthree\nfour\nfive\nsix", 0, true);
  std::this_thread::sleep_for(40ms);
  page.Cancel();
  EXPECT_EQ(page.WaitFor(kLong).value().result, Result::Cancelled());
  EXPECT_LT(Received().size(), 13u) << "CLS and 12 exchanges for six rows";
}

TEST_F(AsyncTerminalTest, WhatTheHandlerThrowsForAKeyStopsThePollingAndComesWithTheNextRequest) {
  ASSERT_TRUE(sim->PressKey(0x31));
  std::atomic<int> keys{0};
  terminal->SetEvents([&](const Event& event) {
    if (event.kind != Event::Kind::Key) return;
    ++keys;
    throw std::runtime_error("from a key");
  });
  terminal->PollKeys(10ms);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (keys == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(keys.load(), 1);
  ASSERT_TRUE(sim->PressKey(0x32));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(keys.load(), 1) << "the polling stopped";
  const Pending<Result> next = terminal->Clear();
  EXPECT_THROW(next.Wait(), std::runtime_error);
  EXPECT_TRUE(terminal->Clear().WaitFor(kLong).value().ok()) << "once";
}

TEST_F(AsyncTerminalTest, WaitingOnTheTerminalsOwnThreadIsRefusedNotAHang) {
  Pending<Result> later;
  std::atomic<bool> refused{false};
  terminal->Run([&](Terminal& t, const JobContext&) {
    later = terminal->Clear();
    try {
      later.Wait();
    } catch (const std::logic_error&) {
      refused = true;
    }
    EXPECT_FALSE(terminal->WaitIdle(1s));
    return t.Reset();
  }).WaitFor(kLong);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(later.WaitFor(kLong).value().ok());
  EXPECT_THROW(Pending<Result>().Wait(), std::logic_error);
}

}  // namespace
}  // namespace kwelo::testing
