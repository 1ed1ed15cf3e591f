/*
 * Works out, for one fault and the reply it strikes, which bytes a receive keeps and which result
 * code they give, and turns fault text into the sim::Fault that calculation takes.
 */
#include "tests/reliability/fault_outcome.h"

#include <stdexcept>

namespace vuvi::testing {

using link::Byte;
using sim::FaultKind;

ExchangeOutcome OutcomeUnder(const sim::Fault* fault, const std::vector<Byte>& reply) {
  ExchangeOutcome outcome;
  std::vector<Byte>& line = outcome.kept;
  if (fault == nullptr) {
    line = reply;
  } else {
    switch (fault->kind) {
      case FaultKind::NoReply:
      case FaultKind::Late: break;  // past the time limit
      case FaultKind::HangUp: outcome.device_gone = true; break;
      case FaultKind::BadCheck:
        line = reply;
        // Inverting the bits can never give the right check byte: 02 00 02 becomes 02 00 FD.
        line.back() = static_cast<Byte>(~line.back());
        break;
      case FaultKind::Status: line = {0x02, fault->status, static_cast<Byte>(0x02 ^ fault->status)}; break;
      case FaultKind::Split: line = reply; break;
      case FaultKind::Extra:
        line = reply;
        line.insert(line.end(), fault->bytes.begin(), fault->bytes.end());
        break;
      case FaultKind::Garbage: line = fault->bytes; break;
    }
  }
  // The length byte leaves itself out, so 02 00 02 is whole: 3 bytes, 2 + 1. The size test comes
  // first because an empty line has no line[0].
  const bool whole = line.size() >= 3 && line.size() == std::size_t{line[0]} + 1 &&
                     link::CheckByte(line, line.size() - 1) == line.back();
  if (line.empty()) {
    outcome.result = link::kResultNoReply;
  } else {
    outcome.result = whole ? std::int16_t{line[1]} : link::kResultBadCheck;
  }
  return outcome;
}

sim::Fault ParseFault(const std::string& text) {
  std::string error;
  const auto schedule = sim::FaultSchedule::Parse("1:" + text, &error);
  // Exactly one rule must come out, or the caller would test just part of its text.
  if (!schedule || schedule->Rules().size() != 1) throw std::invalid_argument(text + ": " + error);
  return schedule->Rules().front().fault;
}

}  // namespace vuvi::testing
