/*
 * Turns a command's reply and an optional fault into the pieces to be written. RunsCommand is
 * asked first; the command is executed only if it says yes, and the resulting reply, empty
 * otherwise, goes to PlanReply, which passes it on, alters, splits, delays, replaces or drops it.
 */
#include "sim/protocol/reply_plan.h"

#include <algorithm>

#include "sim/protocol/reply_frame.h"

namespace vuvi::sim {

std::vector<Byte> ReplyPlan::AllBytes() const {
  std::vector<Byte> all;
  for (const Piece& piece : pieces) all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
  return all;
}

bool RunsCommand(const Fault* fault) {
  return fault == nullptr || (fault->kind != FaultKind::Status && fault->kind != FaultKind::HangUp);
}

ReplyPlan PlanReply(const Fault* fault, std::vector<Byte> reply) {
  ReplyPlan plan;
  if (fault == nullptr) {
    plan.pieces.push_back({{}, std::move(reply)});
    return plan;
  }
  switch (fault->kind) {
    case FaultKind::NoReply: break;
    case FaultKind::HangUp: plan.hang_up = true; break;
    case FaultKind::BadCheck:
      // Inverting all the bits makes the check byte differ from the right one whatever its value
      // was, while the rest of the frame stays as it is.
      if (!reply.empty()) reply.back() = static_cast<Byte>(~reply.back());
      plan.pieces.push_back({{}, std::move(reply)});
      break;
    case FaultKind::Status: plan.pieces.push_back({{}, BuildReply(fault->status)}); break;
    case FaultKind::Split: {
      // As even as the bytes allow, never an empty piece.
      const std::size_t count = std::min(reply.size(), static_cast<std::size_t>(fault->pieces));
      std::size_t begin = 0;
      for (std::size_t k = 0; k < count; ++k) {
        // Boundaries computed from the whole size spread the remainder: 5 bytes in 3 pieces end at
        // 1, 3 and 5. As count never exceeds the size, each piece gets at least one byte.
        const std::size_t end = reply.size() * (k + 1) / count;
        plan.pieces.push_back({k == 0 ? std::chrono::microseconds{0} : fault->gap,
                               std::vector<Byte>(reply.begin() + static_cast<std::ptrdiff_t>(begin),
                                                 reply.begin() + static_cast<std::ptrdiff_t>(end))});
        begin = end;
      }
      break;
    }
    case FaultKind::Late:
      plan.start_delay = fault->delay;
      plan.pieces.push_back({{}, std::move(reply)});
      break;
    case FaultKind::Extra:
      reply.insert(reply.end(), fault->bytes.begin(), fault->bytes.end());
      plan.pieces.push_back({{}, std::move(reply)});
      break;
    case FaultKind::Garbage: plan.pieces.push_back({{}, fault->bytes}); break;
  }
  return plan;
}

}  // namespace vuvi::sim
