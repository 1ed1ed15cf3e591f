// The request frames a simulated terminal has taken in, as hex, for
// comparing what went over the line with what a test expected.
#pragma once

#include <string>
#include <vector>

#include "sim/simulated_terminal.h"
#include "tests/support/fake_link.h"

namespace vuvi::testing {

inline std::vector<std::string> ReceivedHex(const sim::SimulatedTerminal& terminal) {
  std::vector<std::string> frames;
  for (const auto& record : terminal.Records())
    if (record.direction == sim::FrameRecord::Direction::Received) frames.push_back(Hex(record.bytes));
  return frames;
}

}  // namespace vuvi::testing
