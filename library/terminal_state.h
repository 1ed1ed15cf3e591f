// What a Terminal holds: the engine's line over a serial system and clock
// (this machine's, or a test's), and whether a thread is using it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "engine/line.h"
#include "kwelo/terminal.h"
#include "link/clock.h"
#include "link/posix_serial.h"

namespace kwelo::detail {

struct TerminalState {
  TerminalState(vuvi::link::SerialSystem& serial, vuvi::link::Clock& clock, const std::string& path,
                const OpenOptions& options)
      : line(serial, clock, path, options) {}

  vuvi::engine::Line line;
  OpenOptions options;
  std::string path;  // as Terminal::DevicePath gives it

  // Set while a call runs (on whichever thread); a second call meanwhile is refused.
  std::atomic<bool> in_use{false};
  std::atomic<bool> closed{false};
  // Close() from another thread while a call runs: done when the call ends.
  std::atomic<bool> close_pending{false};
};

// The way into a Terminal for what builds one over another serial system
// and clock: the tests' models and fakes. Both must outlive the Terminal.
struct TerminalAccess {
  static OpenResult Open(const std::string& device_path, const OpenOptions& options,
                         vuvi::link::SerialSystem& serial, vuvi::link::Clock& clock);
};

}  // namespace kwelo::detail
