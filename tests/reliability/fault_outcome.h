// What one exchange must come to when the simulated terminal puts a fault on
// the line: the bytes the tool then collects and the result code, worked out
// from the fault's own description rather than from the simulator's code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/frame.h"
#include "sim/protocol/fault_schedule.h"

namespace vuvi::testing {

struct ExchangeOutcome {
  std::int16_t result = 0;       // what ReceiveReply returns
  std::vector<link::Byte> kept;  // what the receive trace shows
  bool device_gone = false;      // the line was hung up
  std::string Trace() const { return link::ByteTrace(kept.size(), kept); }
};

// A frame as it goes on the line: its bytes, then their check byte.
inline std::vector<link::Byte> WithCheck(std::vector<link::Byte> body) {
  body.push_back(link::CheckByte(body, body.size()));
  return body;
}

// reply: what the terminal answers without a fault (null fault: none).
// Bytes written at once arrive in one read, so a reply with bytes run on
// is never taken for a whole frame; a split reply is collected whole.
ExchangeOutcome OutcomeUnder(const sim::Fault* fault, const std::vector<link::Byte>& reply);

// A fault from the text --fault takes, e.g. "split=3@10ms".
sim::Fault ParseFault(const std::string& text);

}  // namespace vuvi::testing
