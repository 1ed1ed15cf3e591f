// The driver's side of the line: the terminal on its own thread, each frame
// handed over at once and sent there (newest wins), the keys polled between
// frames. LCDd's loop never waits for the line; what happens on it comes
// back as notes for LCDd's report, taken on LCDd's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <kwelo/async_terminal.h>

#include "lcdproc/frame.h"
#include "lcdproc/settings.h"
#include "lcdproc/update_plan.h"

namespace vuvi::lcdproc {

// Where the check for a port someone else is on looks: for tests, other
// trees laid out as sysfs and /proc are.
struct SystemRoots {
  std::string sysfs = "/sys";
  std::string proc = "/proc";
};

// What the report says of a failed exchange or reopen, as the command line
// words it; a reopen refused for permission names LCDd's User=, not the
// user logged in.
std::string FailureNote(const kwelo::Result& why, const std::string& device);

class TerminalLine {
 public:
  // section names the driver in the notes. Empty with error set when the
  // device cannot be opened (error as the command line words it), or when
  // it is the kernel console or has a login on it and Device= did not name
  // it; named, it opens with a warning among the notes.
  static std::unique_ptr<TerminalLine> Open(const std::string& section, const Settings& settings,
                                            std::string& error, const SystemRoots& roots = {});
  ~TerminalLine();  // the last frame gets a moment to go out, then the port is let go
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;

  // Queues the frame and returns: a frame still waiting is replaced by it.
  // The same frame again costs nothing, unless the terminal was forgotten.
  void Show(const Frame& frame);
  // The oldest key code that came and was not taken yet.
  std::optional<std::uint8_t> TakeKey();
  // What to report since the last call, oldest first.
  std::vector<Note> TakeNotes();

  // Waits until nothing runs or waits on the line (for tests and close).
  bool WaitIdle(std::chrono::milliseconds timeout);

 private:
  TerminalLine(std::string section, std::string device, kwelo::AsyncTerminal terminal);
  void OnEvent(const kwelo::Event& event);
  kwelo::Result Send(kwelo::Terminal& terminal, const kwelo::JobContext& context, const Frame& frame);
  void Forget(const kwelo::Result& why);
  void AddNote(lcdd::ReportLevel level, std::string text);

  const std::string section_;
  const std::string device_;  // as the config names it
  kwelo::AsyncTerminal terminal_;

  // The terminal's thread only.
  std::optional<Shown> shown_;
  std::string last_failure_;  // reported once until a frame goes out again

  // LCDd's thread only.
  std::optional<Frame> last_queued_;

  // Set on the terminal's thread when what the LCD shows is not known any
  // more: the next frame goes out whole even if LCDd drew the same.
  std::atomic<bool> redraw_{true};

  std::mutex mutex_;
  std::deque<std::uint8_t> keys_;
  std::vector<Note> notes_;
};

}  // namespace vuvi::lcdproc
