// `keys --watch`: the key buffer polled at a steady interval, each new key
// code printed on a line of its own as it comes.
#pragma once

#include <cstdint>
#include <functional>

#include "kwelo/terminal.h"

namespace vuvi::cli {

struct Console;

// One read of the key buffer (the terminal's ReadKeys).
using KeyPoll = std::function<kwelo::KeysReport()>;
// A millisecond counter that may wrap at 2^32.
using MsClock = std::function<std::uint32_t()>;
std::uint32_t SteadyMs();
// Sleeps about ms milliseconds; the watch wakes this often to see a stop.
using Sleeper = std::function<void(int ms)>;
void SleepMs(int ms);

// Polls until console.interrupted says stop (exit 130) or a poll is not
// accepted (exit 1, with its reason on stderr), or standard output can no
// longer be written (exit 0; the caller reports the output). The terminal
// empties its buffer on each read, so every key byte other than 00 is a new
// key: printed as two hex digits, e.g. "35", with the --timestamps prefix
// when timestamps is set. Polls start interval_ms apart by the clock; one
// that took longer is followed at once, without bunching up the polls that
// were missed. The caller keeps the polls' traces off: ten an idle second
// would bury the keys.
int WatchKeys(const KeyPoll& poll, int interval_ms, bool timestamps, const Console& console,
              const MsClock& clock = SteadyMs, const Sleeper& sleep = SleepMs);

}  // namespace vuvi::cli
