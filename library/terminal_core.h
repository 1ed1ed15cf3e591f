// What a Terminal holds: its port through the link and the command
// operations, what it knows the LCD shows, and whether a thread is using it.
#pragma once

#include <atomic>
#include <string>

#include "commands/incremental_upload.h"
#include "commands/terminal_commands.h"
#include "kwelo/terminal.h"
#include "library/exchange_watch.h"
#include "link/clock.h"
#include "link/exchange.h"
#include "link/posix_serial.h"

namespace kwelo::detail {

struct TerminalCore {
  TerminalCore() { watch.SetLink(&link); }
  std::string path;
  OpenOptions options;
  vuvi::link::PosixSerialSystem serial;
  vuvi::link::SystemClock clock;
  ExchangeWatch watch;
  vuvi::link::Link link{serial, clock, watch, watch};
  vuvi::commands::TerminalCommands commands{link};

  // The screen as the session of vuvictl knows it: the picture shown, and
  // whether an update's runs left the graphics cursor away from 0, 0.
  vuvi::commands::ShownPicture shown;
  bool cursor_away = false;

  // Set while a call runs (on whichever thread); a second call meanwhile is refused.
  std::atomic<bool> in_use{false};
  std::atomic<bool> closed{false};
  // Close() from another thread while a call runs: done when the call ends.
  std::atomic<bool> close_pending{false};
};

// Closes the port now, or (while a call runs) as soon as that call ends.
void HonourClose(TerminalCore& core);

// Why an open failed, from the link that tried.
OpenError OpenErrorOf(const vuvi::link::Link& link);

// One call of the API on a core: refused (Busy, NotOpen, OpenFailed) before
// anything is sent, or let through with the port open and the count of
// exchanges started afresh. Without port, only the core is held: the call
// sends nothing and needs no port.
class Call {
 public:
  enum class Needs { Port, Nothing };
  explicit Call(TerminalCore* core, Needs needs = Needs::Port);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // Set when the call may not go ahead.
  const std::optional<Result>& Refusal() const { return refusal_; }
  TerminalCore& Core() { return *core_; }

 private:
  TerminalCore* core_;
  bool holds_ = false;
  std::optional<Result> refusal_;
};

}  // namespace kwelo::detail
