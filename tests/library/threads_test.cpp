// Terminals and threads: one Terminal used from two threads at once is
// refused, as is its use from its own observer or idle hook; two Terminals
// on two ports run side by side. And what the observer and the hook see.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include "tests/library/library_fixture.h"
#include "tests/support/received_frames.h"

namespace kwelo::testing {
namespace {

using TerminalThreads = SimulatedTerminalTest;

// The injected fault changes only the second exchange, so Reset gets status 0 and Clear gets 7.
// The observer must see both: an exchange that the device answers with an error is recorded with
// its request, reply, result and duration like any other.
TEST_F(TerminalThreads, TheObserverSeesEachExchangeAndTheIdleHookRunsWhileAReplyIsAwaited) {
  std::vector<std::string> requests, replies;
  std::vector<int> results;
  std::vector<std::chrono::nanoseconds> durations;
  ASSERT_TRUE(terminal->SetObserver([&](const ExchangeRecord& record) {
    requests.push_back(vuvi::testing::Hex(record.request));
    replies.push_back(vuvi::testing::Hex(record.reply));
    results.push_back(record.result);
    durations.push_back(record.duration);
  }).ok());
  int idle_calls = 0;
  ASSERT_TRUE(terminal->SetIdleHook([&] { ++idle_calls; }).ok());

  std::string error;
  ASSERT_TRUE(sim.SetFaults("2:status=07", &error)) << error;
  terminal->Reset();
  terminal->Clear();
  EXPECT_EQ(requests, (std::vector<std::string>{Frame({0x02, 'R'}), Frame({0x02, 'C'})}));
  EXPECT_EQ(replies, (std::vector<std::string>{Frame({0x02, 0x00}), Frame({0x02, 0x07})}));
  EXPECT_EQ(results, (std::vector<int>{0, 7}));
  for (auto duration : durations) EXPECT_GT(duration.count(), 0);
  // Each of the two reply waits must run the hook at least once. How often it runs beyond that
  // depends on timing, so only the lower bound is checked.
  EXPECT_GE(idle_calls, 2);
}

// Both callbacks run inside Reset, so a call made from them meets a Terminal that is already in
// use. Reset itself must still succeed, and the single received frame shows that neither refused
// call reached the line.
TEST_F(TerminalThreads, ACallFromTheObserverOrTheIdleHookIsRefused) {
  Result from_observer, from_hook, set_from_hook;
  terminal->SetObserver([&](const ExchangeRecord&) { from_observer = terminal->Clear(); });
  terminal->SetIdleHook([&] {
    from_hook = terminal->ReadKeys().result;
    // Accepting this would replace the very function that is running. The hook may run several
    // times during one wait; the results kept are those of its last run.
    set_from_hook = terminal->SetIdleHook({});
  });
  EXPECT_TRUE(terminal->Reset().ok());
  EXPECT_EQ(from_observer, Result::Busy());
  EXPECT_EQ(from_hook, Result::Busy());
  EXPECT_EQ(set_from_hook, Result::Busy());
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(TerminalThreads, OneTerminalFromTwoThreadsAtOnceIsRefusedWithoutSending) {
  // The first thread's reply wait holds until the second thread has tried.
  std::promise<void> tried;
  // Once the promise is set, each later wait on this future returns at once, so the hook holds up
  // only the first reply wait and not the Clear at the end.
  std::shared_future<void> tried_future = tried.get_future().share();
  std::atomic<bool> waiting{false};
  terminal->SetIdleHook([&] {
    waiting = true;
    tried_future.wait();
  });
  std::thread first([&] { EXPECT_TRUE(terminal->Reset().ok()); });
  while (!waiting) std::this_thread::yield();
  // Both calls are made while the first thread is held in its reply wait. Their results are only
  // stored here and checked after the join: a fatal assertion in between would return with the
  // thread still joinable, and its destructor would end the program.
  const Result second = terminal->Clear();
  const std::optional<DisplayImage> shown = terminal->Shown();
  tried.set_value();
  first.join();

  EXPECT_EQ(second.outcome(), Outcome::Busy);
  EXPECT_EQ(second.message(), "the terminal is in use by another thread");
  // Shown has no Result to carry the refusal, so an empty optional stands for it.
  EXPECT_FALSE(shown);
  EXPECT_EQ(Received(), (std::vector<std::string>{Frame({0x02, 'R'})}));
  EXPECT_TRUE(terminal->Clear().ok());
}

// Close must return while the other thread is still inside Reset. If it waited for that call to
// end, the promise would never be set and the two threads would block each other. The running
// Reset still succeeds; the next one finds the Terminal closed.
TEST_F(TerminalThreads, ACloseFromAnotherThreadTakesEffectWhenTheCallEnds) {
  std::promise<void> closed;
  std::shared_future<void> closed_future = closed.get_future().share();
  std::atomic<bool> waiting{false};
  terminal->SetIdleHook([&] {
    waiting = true;
    closed_future.wait();
  });
  std::thread first([&] { EXPECT_TRUE(terminal->Reset().ok()); });
  while (!waiting) std::this_thread::yield();
  terminal->Close();
  closed.set_value();
  first.join();
  EXPECT_EQ(terminal->Reset().outcome(), Outcome::NotOpen);
}

TEST(TwoTerminals, RunOnTwoPortsInTwoThreadsAtOnce) {
  vuvi::sim::SimulatedTerminal sims[2];
  std::optional<Terminal> terminals[2];
  for (int i = 0; i < 2; ++i) {
    std::string error;
    ASSERT_TRUE(sims[i].Start(&error)) << error;
    OpenResult opened = Terminal::Open(sims[i].DevicePath());
    ASSERT_TRUE(opened) << opened.error.message;
    terminals[i] = std::move(opened.terminal);
  }
  // The first reply wait of each waits for the other's: had the two a lock
  // in common, neither would get there.
  std::atomic<int> arrived{0};
  std::atomic<int> met{0};
  constexpr int kRounds = 20;
  auto run = [&](int i) {
    Terminal& terminal = *terminals[i];
    bool first = true;
    terminal.SetIdleHook([&] {
      // Only the first idle call of each thread takes part in the meeting; later ones return at
      // once, so the remaining rounds run freely.
      if (!std::exchange(first, false)) return;
      ++arrived;
      // The limit turns a common lock into a failed check instead of a hang. The first thread
      // would give up with arrived at 1, the second would then arrive alone and find 2, and met
      // would end at 1 instead of 2.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (arrived < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
      if (arrived == 2) ++met;
    });
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_TRUE(terminal.SetTextCursor(round, i).ok());
      EXPECT_TRUE(terminal.Print(i == 0 ? "left" : "right").result.ok());
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(met, 2);
  for (int i = 0; i < 2; ++i) {
    const auto frames = vuvi::testing::ReceivedHex(sims[i]);
    // Each round sends a cursor frame and then a print frame, so cursor frames lie at even indexes
    // and prints at odd ones. Round 3 on the second terminal, for example, is frames[6] with 04
    // 'S' 03 01. A frame that went to the wrong port would break the count or this order.
    ASSERT_EQ(frames.size(), 2u * kRounds) << i;
    EXPECT_EQ(frames[1], i == 0 ? Frame({6, 'P', 'l', 'e', 'f', 't'}) : Frame({7, 'P', 'r', 'i', 'g', 'h', 't'}));
    for (int round = 0; round < kRounds; ++round)
      EXPECT_EQ(frames[2 * static_cast<std::size_t>(round)],
                Frame({0x04, 'S', static_cast<std::uint8_t>(round), static_cast<std::uint8_t>(i)}));
  }
}

}  // namespace
}  // namespace kwelo::testing
