// The line to the terminal: a serial port opened by path, and the two steps
// of every exchange on it. SendFrame puts a frame out with RTS keyed and
// the turnaround; ReceiveReply collects the reply under a time limit. Each
// says what happened on the line; what the bytes mean is frame.h's to judge.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "kwelo/limits.h"
#include "link/clock.h"
#include "link/frame.h"
#include "link/serial_port.h"
#include "link/turnaround.h"

namespace vuvi::link {

inline constexpr std::int32_t kReplyTimeLimitMs = kwelo::kReplyTimeLimitMs;
inline constexpr std::size_t kReadChunk = 200;
inline constexpr double kTurnaroundCharsPerSecond = 873.0;

struct OpenOutcome {
  bool opened = false;
  int error = 0;                  // errno of a failure
  std::string message;            // for the user: "cannot open /dev/ttyS1: ..."
  bool settings_refused = false;  // the device does not take 9600 8E1 raw
};

struct SendOutcome {
  enum class Kind {
    Sent,     // out whole, turnaround over, RTS released
    NotSent,  // the adapter did not take it all, or it did not leave in time
    HungUp,   // the device hung up on the way; the port has been let go
    NoPort,   // nothing is open: nothing keyed, the turnaround's time let pass
  };
  Kind kind = Kind::Sent;
  std::size_t taken = 0;  // bytes of the frame the adapter took
  int error = 0;          // errno that stopped the write (0: its time-out ran out)
};

struct ReplyOutcome {
  std::size_t count = 0;  // bytes kept in the reply array, from offset 0
  bool hung_up = false;   // the device hung up during the wait; the port has been let go
};

// How a reply is awaited.
struct ReplyWait {
  std::size_t expected = 3;                      // collecting stops at this many bytes
  std::int32_t time_limit_ms = kReplyTimeLimitMs;
  // The adapter hands back every byte sent: the request is dropped from
  // the front of what comes. Without it, bytes that may be the request
  // coming back are collected whole, to be told from a reply.
  bool adapter_echo = false;
  // After a hang-up (or with no port), the rest of the time limit still
  // passes, as on a line where the reads find nothing; else the wait ends.
  bool wait_out_without_port = false;
  // Runs before each read of the port, and every few milliseconds while
  // there is none to read.
  std::function<void()> before_read;
};

class Transport {
 public:
  Transport(SerialSystem& serial, Clock& clock);
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Opens the device at path (an open port is let go first).
  OpenOutcome Open(const std::string& device_path);
  // Releases the port now (RTS low, the lock given up).
  void Close() { PortHandle.reset(); }
  bool IsOpen() const { return PortHandle != nullptr; }
  // Between exchanges: an open port that has hung up is let go at once (so
  // a replugged adapter gets its old name back). True when it hung up now.
  bool CheckHangUp();
  // The path of the port opened last, with its stable /dev/serial/by-id/
  // name where it had one, for messages; taken at the open, since the
  // stable name goes with the device.
  const std::string& ShownName() const { return shown_name_; }

  void SetTurnaroundWait(TurnaroundWait how) { turnaround_wait_ = how; }
  // Whether the keyed stretch of each frame runs at real-time priority
  // where the system allows it (see keyed_line_priority.h).
  void SetKeyedLinePriority(bool raise) { raise_priority_ = raise; }

  // frame, check byte included, goes out with RTS raised; RTS stays keyed
  // for n + 2 character times after the last stop bit (n: the bytes before
  // the check byte), so the terminal sees the bus released only once it
  // can answer. Both queues are emptied first.
  SendOutcome SendFrame(std::span<const Byte> frame);
  // Collects the reply to request into reply (never past its end): until
  // the length byte's count is in, the expected count is reached or the
  // array is full, or the time limit (tested before each read) has passed.
  ReplyOutcome ReceiveReply(std::span<const Byte> request, std::span<Byte> reply, const ReplyWait& wait);

 private:
  void DropHungUpPort() { PortHandle.reset(); }
  void WaitWithoutPort(std::uint32_t start, std::int32_t time_limit_ms, const std::function<void()>& before_read);

  SerialSystem& serial_;
  Clock& clock_;
  std::string shown_name_;
  TurnaroundWait turnaround_wait_ = TurnaroundWait::Spin;
  bool raise_priority_ = true;
  std::unique_ptr<SerialPort> PortHandle;
  // Each read of the port lands here first.
  std::array<Byte, 202> IoBuffer{};
};

}  // namespace vuvi::link
