// The serial operations the exchange needs, named for what they do. The
// termios implementation lives in posix_serial.h; tests use a recording fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "link/frame.h"

namespace vuvi::link {

// Read and write time-outs with the semantics of the terminal's original host:
// a read returns when the buffer is full, when interval_ms pass after a byte
// without another one, or after read_multiplier_ms * size + read_constant_ms.
struct CommTimeouts {
  int read_interval_ms = 0;
  int read_multiplier_ms = 0;
  int read_constant_ms = 0;
  int write_multiplier_ms = 0;
  int write_constant_ms = 0;
};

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

enum class ModemLine { ClearDtr, SetRts, ClearRts };
enum class Queue { Output, Input };

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual bool SetupQueues(std::size_t input_size, std::size_t output_size) = 0;
  virtual bool SetTimeouts(const CommTimeouts& timeouts) = 0;
  // False when the device did not take them; refused then names what it
  // left out ("even parity").
  virtual bool SetLineSettings(const LineSettings& settings, std::string& refused) = 0;
  // The only event the link waits for is "output queue empty".
  virtual bool SetTxEmptyEventMask() = 0;
  virtual bool Escape(ModemLine function) = 0;
  // Discards whatever is queued (and aborts a transfer under way).
  virtual bool Purge(Queue queue) = 0;
  virtual std::size_t Write(std::span<const Byte> bytes) = 0;
  // Waits until the last stop bit of what Write put out has left the
  // transmitter, at most until the write time-out (counted from the write)
  // has passed. The moment it left, on the clock's high-resolution counter
  // (it may lie slightly ahead where it is estimated); nothing when it did
  // not leave in time or the device hung up.
  virtual std::optional<std::int64_t> WaitTxEmpty() = 0;
  // Reads up to into.size() bytes under the current time-outs.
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
  std::string message;               // "/dev/ttyS1: Permission denied ..." for the user
};

class SerialSystem {
 public:
  virtual ~SerialSystem() = default;
  // Opens a device for reading and writing, for this process alone.
  virtual OpenResult Open(const std::string& device_path) = 0;
};

}  // namespace vuvi::link
