// The key watch against scripted key buffer replies, on a clock moved by
// hand: when the polls go out, what is printed, and how the watch ends.
#include "cli/key_watch.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/exit_status.h"
#include "cli/vuvictl.h"
#include "tests/support/fake_link.h"

namespace vuvi::cli {
namespace {

using testing::Bytes;

// The key buffer reply for up to five keys, check byte included.
std::vector<std::uint8_t> KeyReply(const std::vector<std::uint8_t>& keys) {
  std::vector<std::uint8_t> reply{0x07, 0x00, 0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < keys.size(); ++i) reply[2 + i] = keys[i];
  reply[7] = link::CheckByte(reply, 7);
  return reply;
}

class KeyWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.clock.ticks = kStart;
    ASSERT_EQ(rig.link.OpenPort(2), 0);
    // The request has just gone out when the reply wait first looks for messages.
    rig.host.on_pump = [this] {
      const auto& j = rig.journal;
      if (j.size() >= 2 && j[j.size() - 2].rfind("CLRRTS", 0) == 0) poll_times.push_back(rig.clock.ticks - kStart);
    };
  }
  // A reply that takes ms to come.
  void Answer(std::vector<std::uint8_t> reply, std::uint32_t ms = 5) {
    rig.serial.last_port->reads.push_back({std::move(reply), ms});
  }
  int Watch(std::function<bool()> stop, bool timestamps = false) {
    const Console console{out, err, false, [this] { return std::int64_t{rig.clock.ticks - kStart}; }, stop};
    return WatchKeys(commands, 100, timestamps, console, rig.clock, [this](int ms) {
      EXPECT_GT(ms, 0);
      EXPECT_LE(ms, 20);
      rig.clock.ticks += static_cast<std::uint32_t>(ms);
    });
  }
  std::function<bool()> AfterPolls(std::size_t count) {
    return [this, count] { return poll_times.size() >= count; };
  }

  // Close to the millisecond counter's wrap, which the watch must not notice.
  static constexpr std::uint32_t kStart = 0xFFFFFF00u;
  testing::FakeLinkRig rig;
  commands::TerminalCommands commands{rig.link};
  std::ostringstream out, err;
  std::vector<std::uint32_t> poll_times;
};

TEST_F(KeyWatch, PrintsEachNewKeyOnItsOwnLineAndPollsAtTheInterval) {
  Answer(KeyReply({}));
  Answer(KeyReply({0x35, 0x1E}));
  Answer(KeyReply({}), 150);  // slower than the interval
  Answer(KeyReply({0x0D}));
  Answer(KeyReply({}));
  EXPECT_EQ(Watch(AfterPolls(5), /*timestamps=*/true), kExitInterrupted);

  // The slow reply ended at 350: the next poll goes at once, and the one
  // after an interval later, not two to catch up.
  EXPECT_EQ(poll_times, (std::vector<std::uint32_t>{0, 100, 200, 350, 450}));
  EXPECT_EQ(out.str(), "[105] 35\n[105] 1E\n[355] 0D\n");
  EXPECT_EQ(err.str(), "");
  std::size_t requests = 0;
  for (const auto& frame : rig.Writes()) requests += frame == "02 54 56";
  EXPECT_EQ(requests, 5u);
}

TEST_F(KeyWatch, EndsWhenTheTerminalStopsAnswering) {
  Answer(KeyReply({0x31}));
  Answer(KeyReply({0x32}));
  // Then nothing: the third poll waits out the reply time limit.
  EXPECT_EQ(Watch({}), kExitNotAccepted);
  EXPECT_EQ(out.str(), "31\n32\n");
  EXPECT_EQ(err.str(), "vuvictl: no reply within 300 ms\n");
  EXPECT_EQ(poll_times.size(), 3u);

  err.str("");
  Answer({0x02, 0x07, 0x05});
  EXPECT_EQ(Watch({}), kExitNotAccepted);
  EXPECT_EQ(err.str(), "vuvictl: terminal status 07\n");
}

TEST_F(KeyWatch, AStopDuringTheWaitIsSeenWithinOneSleep) {
  Answer(KeyReply({}));
  const std::uint32_t stop_at = kStart + 50;
  EXPECT_EQ(Watch([&] { return static_cast<std::int32_t>(rig.clock.ticks - stop_at) >= 0; }), kExitInterrupted);
  EXPECT_EQ(poll_times.size(), 1u);
  EXPECT_LE(rig.clock.ticks - stop_at, 20u);
}

}  // namespace
}  // namespace vuvi::cli
