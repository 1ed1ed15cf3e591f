// The serial port as the transport uses it: one honest operation per step,
// each saying what happened. The termios implementation lives in
// posix_serial.h; tests use a recording fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "link/frame.h"

namespace vuvi::link {

enum class Parity { None, Odd, Even };

struct LineSettings {
  int baud = 9600;
  int data_bits = 8;
  Parity parity = Parity::Even;
  int stop_bits = 1;
  bool parity_check = true;  // reject characters with a parity error
  bool binary = true;        // no character translation of any kind
  Byte xon_char = 0x11;      // flow control is off; the two must still differ
  Byte xoff_char = 0x13;
};

// How long the port's reads and writes may take. A read returns when its
// buffer is full, when interval_ms pass after a byte without another one,
// or after multiplier_ms per byte asked for plus constant_ms in all: with
// these, one read of 200 bytes returns after 210 ms at the latest. A write
// gives up after write_multiplier_ms per byte plus write_constant_ms.
struct PortTimeouts {
  int read_interval_ms = 4;
  int read_multiplier_ms = 1;
  int read_constant_ms = 10;
  int write_multiplier_ms = 10;
  int write_constant_ms = 100;
};

enum class Queue { Output, Input };

// What became of a write: the bytes the driver took, and the errno that
// stopped it (0 where the write time-out ran out first, or all went).
struct WriteResult {
  std::size_t taken = 0;
  int error = 0;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Raises (true) or drops the request-to-send line.
  virtual bool SetRts(bool raised) = 0;
  // Throws away what is queued in one direction.
  virtual bool Discard(Queue queue) = 0;
  // Hands the bytes to the driver within the write time-out.
  virtual WriteResult Write(std::span<const Byte> bytes) = 0;
  // Waits until the last stop bit of what Write put out has left the
  // transmitter, at most until the write time-out (counted from the write)
  // has passed. The moment it left, on the clock's high-resolution counter
  // (it may lie slightly ahead where it is estimated); nothing when it did
  // not leave in time or the device hung up.
  virtual std::optional<std::int64_t> WaitSent() = 0;
  // Reads up to into.size() bytes under the read time-outs.
  virtual std::size_t Read(std::span<Byte> into) = 0;
  // The device hung up (unplugged, its far end closed): nothing will work
  // on this port again, every operation fails at once.
  virtual bool HungUp() const = 0;
  // Looks at the device now, without waiting or reading: whether it has
  // hung up (also while no exchange runs).
  virtual bool CheckHangUp() { return HungUp(); }
};

struct OpenResult {
  std::unique_ptr<SerialPort> port;  // null on failure
  int error = 0;                     // errno of the failure
  std::string message;               // "cannot open /dev/ttyS1: Permission denied ..." for the user
  bool settings_refused = false;     // it opened, but does not take the line settings
};

class SerialSystem {
 public:
  virtual ~SerialSystem() = default;
  // Opens a device for reading and writing, for this process alone, and
  // sets it up for the terminal: the line settings, the time-outs, RTS and
  // DTR low.
  virtual OpenResult Open(const std::string& device_path, const LineSettings& line = {},
                          const PortTimeouts& timeouts = {}) = 0;
};

}  // namespace vuvi::link
