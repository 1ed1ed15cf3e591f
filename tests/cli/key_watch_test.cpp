// The key watch against scripted key buffer reads, on a clock moved by hand:
// when the polls go out, what is printed, and how the watch ends.
#include "cli/key_watch.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/vuvictl.h"

namespace vuvi::cli {
namespace {

struct Read {
  kwelo::KeysReport report;
  std::uint32_t ms = 5;  // until the reply is in
};

// The key buffer read for up to five keys.
Read Keys(const std::vector<std::uint8_t>& keys, std::uint32_t ms = 5) {
  Read read;
  std::copy(keys.begin(), keys.end(), read.report.keys.begin());
  read.ms = ms;
  return read;
}

Read Failed(kwelo::Result result, std::uint32_t ms) {
  Read read;
  read.report.result = result;
  read.ms = ms;
  return read;
}

class KeyWatch : public ::testing::Test {
 protected:
  // A read the terminal answers; without one scripted, the time limit passes.
  void Answer(Read read) { reads.push_back(std::move(read)); }
  kwelo::KeysReport Poll() {
    poll_times.push_back(ticks - kStart);
    Read read = reads.empty() ? Failed(kwelo::Result::NoReply(), 300) : reads.front();
    if (!reads.empty()) reads.pop_front();
    ticks += read.ms;
    return read.report;
  }
  int Watch(std::function<bool()> stop, bool timestamps = false) {
    const Console console{out, err, false, [this](auto) { return std::int64_t{ticks - kStart}; }, stop};
    return WatchKeys([this] { return Poll(); }, 100, timestamps, console, [this] { return ticks; },
                     [this](int ms) {
                       EXPECT_GT(ms, 0);
                       EXPECT_LE(ms, 20);
                       ticks += static_cast<std::uint32_t>(ms);
                     });
  }
  std::function<bool()> AfterPolls(std::size_t count) {
    return [this, count] { return poll_times.size() >= count; };
  }

  // Close to the millisecond counter's wrap, which the watch must not notice.
  static constexpr std::uint32_t kStart = 0xFFFFFF00u;
  std::uint32_t ticks = kStart;
  std::deque<Read> reads;
  std::ostringstream out, err;
  std::vector<std::uint32_t> poll_times;
};

TEST_F(KeyWatch, PrintsEachNewKeyOnItsOwnLineAndPollsAtTheInterval) {
  Answer(Keys({}));
  Answer(Keys({0x35, 0x1E}));
  Answer(Keys({}, 150));  // slower than the interval
  Answer(Keys({0x0D}));
  Answer(Keys({}));
  EXPECT_EQ(Watch(AfterPolls(5), /*timestamps=*/true), kExitInterrupted);

  // The slow reply ended at 350: the next poll goes at once, and the one
  // after an interval later, not two to catch up.
  EXPECT_EQ(poll_times, (std::vector<std::uint32_t>{0, 100, 200, 350, 450}));
  EXPECT_EQ(out.str(), "[105] 35\n[105] 1E\n[355] 0D\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(reads.empty());
}

TEST_F(KeyWatch, EndsWhenTheTerminalStopsAnswering) {
  Answer(Keys({0x31}));
  Answer(Keys({0x32}));
  // Then nothing: the third poll waits out the reply time limit.
  EXPECT_EQ(Watch({}), kExitNotAccepted);
  EXPECT_EQ(out.str(), "31\n32\n");
  EXPECT_EQ(err.str(), "vuvictl: no reply within 300 ms\n");
  EXPECT_EQ(poll_times.size(), 3u);

  err.str("");
  Answer(Failed(kwelo::Result::Refused(0x07), 5));
  EXPECT_EQ(Watch({}), kExitNotAccepted);
  EXPECT_EQ(err.str(), "vuvictl: terminal status 07\n");
}

TEST_F(KeyWatch, AStopDuringTheWaitIsSeenWithinOneSleep) {
  Answer(Keys({}));
  const std::uint32_t stop_at = kStart + 50;
  EXPECT_EQ(Watch([&] { return static_cast<std::int32_t>(ticks - stop_at) >= 0; }), kExitInterrupted);
  EXPECT_EQ(poll_times.size(), 1u);
  EXPECT_LE(ticks - stop_at, 20u);
}

}  // namespace
}  // namespace vuvi::cli
