// When a frame written to a serial device has left the wire, found by
// polling what the driver tells, never by tcdrain (which only a signal
// could bound): the output queue (TIOCOUTQ) and, where the driver has one,
// the transmitter-empty bit (TIOCSERGETLSR).
//
// Every figure used is an upper bound on the moment, so "sent" is never
// early:
// - the queue: once the driver holds nothing more (TIOCOUTQ 0; on cdc_acm
//   the count overcounts, so only 0 against not 0 is read), the adapter has
//   the bytes and is sending them; it may still hold all of them, so they
//   are out at the latest one line time later;
// - the transmitter-empty bit, read live from a UART (8250), is the last
//   stop bit itself;
// - from a USB adapter (ftdi_sio) it is the status of the adapter's last
//   report, which right after the write still says "empty" from before it
//   had the bytes: "empty" counts only after a "not empty" since the write.
//   Where no report says "not empty" (a short frame between two reports,
//   or a status that never says "empty", as QEMU's), the queue decides.
// Whichever bound comes first is the answer.
#pragma once

#include <cstdint>
#include <optional>

#include "link/clock.h"
#include "link/system_calls.h"

namespace vuvi::link {

class SentWatch {
 public:
  // status_from_reports: the transmitter-empty bit comes from an adapter's
  // status reports (a USB serial device), not from the UART itself.
  SentWatch(SystemCalls& calls, Clock& clock, int fd, bool status_from_reports);

  enum class Outcome { Sent, TimedOut, HungUp };
  struct Result {
    Outcome outcome;
    std::int64_t sent_at = 0;  // counter; Sent only, and it may lie ahead
  };
  // After a write that started at write_start (counter) and whose
  // characters take line_time (counter ticks) on the wire. Gives up at
  // deadline only while nothing tells that the adapter has the bytes.
  Result Wait(std::int64_t write_start, std::int64_t line_time, std::int64_t deadline);

 private:
  enum class Answer { Yes, No, Refused, HungUp };
  Answer QueueEmpty();
  Answer TransmitterEmpty();
  Answer Ask(unsigned long request, bool& empty);

  SystemCalls& calls_;
  Clock& clock_;
  int fd_;
  bool status_from_reports_;
  bool line_status_refused_ = false;
};

}  // namespace vuvi::link
