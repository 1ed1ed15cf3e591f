// What goes back on the line for one request frame once its fault (if any)
// has been applied to the terminal's reply: pieces of bytes with the silence
// before each, or nothing, or a hang-up.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "sim/protocol/fault_schedule.h"

namespace vuvi::sim {

struct ReplyPlan {
  struct Piece {
    std::chrono::microseconds gap_before{0};  // after the previous piece; the first piece's is 0
    std::vector<Byte> bytes;
  };
  std::vector<Piece> pieces;  // empty: nothing is sent
  // Replaces the usual response delay (counted from the end of the request).
  std::optional<std::chrono::microseconds> start_delay;
  bool hang_up = false;

  std::vector<Byte> AllBytes() const;
};

// Whether the frame's command is carried out under this fault (null: none).
// A refused frame and a hang-up leave the terminal untouched; the other
// faults strike the reply on its way back.
bool RunsCommand(const Fault* fault);

// The plan for sending `reply` under `fault`. For a Status fault the reply is
// replaced by one carrying that status.
ReplyPlan PlanReply(const Fault* fault, std::vector<Byte> reply);

}  // namespace vuvi::sim
