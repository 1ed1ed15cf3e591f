// The display terminal, simulated on a pseudo-terminal: it answers request
// frames like the device (LCD, key buffer, status bytes), optionally at the
// speed of the real line and with faults put on the line on purpose. It
// serves on a thread of its own; everything here may be called from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/model/key_codes.h"
#include "sim/model/lcd_state.h"

namespace vuvi::sim {

struct FrameRecord {
  enum class Direction { Received, Sent } direction;
  std::vector<std::uint8_t> bytes;
  // Received: when the frame's last byte came in. Sent: when the reply's last
  // byte went out. With pacing, both are the times on the simulated line.
  std::chrono::steady_clock::time_point time;
};

struct TerminalOptions {
  bool paced = false;                       // one character time per byte (11 bits at 9600 baud)
  std::optional<double> response_delay_ms;  // default: paced (n + 2) / 873 s, unpaced none
  std::string log_path;                     // hex lines of every frame, if set (see frame_log.h)
  std::string fault_spec;                   // faults from the start (syntax in protocol/fault_schedule.h)
  std::string link_path;                    // symlink to the pty slave, if set
  // Hand back every byte received as it arrives, before any reply: an
  // RS-485 adapter whose receiver stays on while it sends.
  bool echo = false;
};

class SimulatedTerminal {
 public:
  explicit SimulatedTerminal(TerminalOptions options = {});
  ~SimulatedTerminal();  // stops the thread, closes the pty, removes the symlink
  SimulatedTerminal(const SimulatedTerminal&) = delete;
  SimulatedTerminal& operator=(const SimulatedTerminal&) = delete;

  // Opens the pty (line set as 9600 8E1 raw) and starts serving on its own
  // thread. A terminal that was stopped can be started again, on a new pty.
  bool Start(std::string* error);
  // Not from inside the change callback.
  void Stop();
  bool IsRunning() const;
  // True once a "hangup" fault has closed the line; the terminal then serves no more.
  bool HungUp() const;

  const std::string& DevicePath() const;  // slave path, e.g. /dev/pts/7, for Link::SetDeviceOverride

  LcdState Lcd() const;
  // false when the key was dropped: the five-key buffer is full (or the code is 00).
  bool PressKey(std::uint8_t code);

  std::vector<FrameRecord> Records() const;
  void ClearRecords();
  // Records are numbered from 0 in the order they were made, across
  // ClearRecords; only the most recent kRecordLimit are kept.
  static constexpr std::size_t kRecordLimit = 100'000;
  std::size_t RecordTotal() const;
  // The records from number on; *next (if given) is the number to ask for next.
  std::vector<FrameRecord> RecordsFrom(std::size_t number, std::size_t* next = nullptr) const;
  // Complete request frames received since Start.
  std::uint64_t FramesReceived() const;

  // Replaces the fault schedule; frames count from 1 again. A bad spec
  // leaves the old one in place and explains itself in *error.
  bool SetFaults(const std::string& spec, std::string* error);

  // Invoked on the terminal's thread after each frame received or sent, each
  // key press and a hang-up (on the caller's thread for a key pressed while
  // the terminal is not running). Once SetChangeCallback returns, the old
  // callback is no longer running; it must not call SetChangeCallback or Stop.
  void SetChangeCallback(std::function<void()> callback);

  // Invoked on the terminal's thread when a frame has changed what the LCD
  // shows (its image or the video mode), with the LCD as it is then, before
  // the frame's reply goes out: a host that has its reply finds whatever
  // the observer does with it done. Replaced as SetChangeCallback is.
  void SetLcdObserver(std::function<void(const LcdState&)> observer);

  const TerminalOptions& Options() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vuvi::sim
