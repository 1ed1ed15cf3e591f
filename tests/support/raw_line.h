// A line to a simulated terminal as a test drives it frame by frame: the
// bytes given go out as they are (check byte included, or broken on
// purpose) with the transport's keying and turnaround, and the reply is
// collected and judged as the engine does it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/posix_serial.h"
#include "link/transport.h"

namespace vuvi::testing {

class RawLine {
 public:
  // Empty on success, else why the device did not open.
  std::string Open(const std::string& device_path);
  void Close() { transport_.Close(); }
  // The result code of the reply, as the traces give it.
  int Exchange(const std::vector<std::uint8_t>& frame, std::size_t expected = 3);
  // The bytes the last reply brought, and their trace.
  const std::vector<std::uint8_t>& Reply() const { return reply_; }
  std::string ReceiveTrace() const;
  std::string SendTrace() const { return link::ByteTrace(sent_.size(), sent_); }
  bool HungUp() const { return hung_up_; }

 private:
  link::PosixSerialSystem serial_;
  link::SystemClock clock_;
  link::Transport transport_{serial_, clock_};
  std::vector<std::uint8_t> sent_;
  std::vector<std::uint8_t> reply_;
  bool hung_up_ = false;
};

}  // namespace vuvi::testing
