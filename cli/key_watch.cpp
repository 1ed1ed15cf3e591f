#include "cli/key_watch.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "cli/exit_status.h"
#include "kwelo/trace.h"
#include "cli/vuvictl.h"

namespace vuvi::cli {

namespace {

// The longest single sleep: a stop is seen within this time.
constexpr int kSleepSliceMs = 20;

}  // namespace

std::uint32_t SteadyMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int WatchKeys(const KeyPoll& poll, int interval_ms, bool timestamps, const Console& console, const MsClock& clock,
              const Sleeper& sleep) {
  auto stop = [&] { return console.interrupted && console.interrupted(); };
  // Unsigned differences of the millisecond counter stay right across its
  // wrap at 2^32.
  std::uint32_t poll_at = clock();
  while (!stop()) {
    const kwelo::KeysReport keys = poll();
    if (!keys.result) return ReportFailure(keys.result, console);
    for (std::uint8_t key : keys.keys) {
      if (key == 0) continue;
      if (timestamps) console.out << '[' << console.elapsed_ms(std::chrono::steady_clock::now()) << "] ";
      console.out << kwelo::HexByte(key) << std::endl;
    }
    // Nobody reads any more (a closed pipe, a full disk): watching is over.
    if (!console.out) return kExitAccepted;

    poll_at += static_cast<std::uint32_t>(interval_ms);
    const std::uint32_t now = clock();
    // Behind (a slow reply): the next poll goes out now, and the interval
    // counts from here.
    if (static_cast<std::int32_t>(poll_at - now) < 0) poll_at = now;
    for (std::int32_t left; !stop() && (left = static_cast<std::int32_t>(poll_at - clock())) > 0;) {
      sleep(std::min<int>(left, kSleepSliceMs));
    }
  }
  return kExitInterrupted;
}

}  // namespace vuvi::cli
