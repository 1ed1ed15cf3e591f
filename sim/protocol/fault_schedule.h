// Faults the simulated terminal puts on the line, chosen per request frame.
//
// A fault spec is a comma-separated list of rules; the first rule that
// matches a frame decides its fault, frames that match none are answered
// normally. Frames are counted from 1, from the moment the spec was set.
//
//   SPEC   := RULE { "," RULE }
//   RULE   := [ WHEN ":" ] FAULT              no WHEN: every frame
//   WHEN   := N                               the N-th frame
//           | N "-" M                         frames N to M
//           | N "-"                           frame N and all later ones
//           | "*"                             every frame
//           | "*/" K                          every K-th frame (K, 2K, 3K, ...)
//   FAULT  := "noreply"                       no reply at all
//           | "badcheck"                      the reply's check byte inverted
//           | "status=" HH                    frame refused: reply 02 HH check, command not run
//           | "split=" P [ "@" DURATION ]     reply in P pieces, DURATION apart (default 10ms)
//           | "late" [ "=" DURATION ]         reply starts DURATION after the request
//                                             (default 1000ms, past the tool's time limit)
//           | "extra" [ "=" HEX ]             HEX (default FF) sent after the check byte
//           | "garbage" [ "=" HEX ]           HEX (default A5 5A C3) sent instead of the reply
//           | "hangup"                        the terminal closes the line instead of replying
//   DURATION := digits [ "ms" ]               milliseconds
//   HEX    := pairs of hex digits, 1 to 64 bytes, e.g. "07" or "A55AC3"
//
// Example: "3:noreply,5-7:status=07,*/10:split=3@25ms". Spaces around the
// separators are allowed; anything else that does not fit is an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/protocol/frame_bytes.h"

namespace vuvi::sim {


enum class FaultKind { NoReply, BadCheck, Status, Split, Late, Extra, Garbage, HangUp };

struct Fault {
  FaultKind kind = FaultKind::NoReply;
  Byte status = 0;                        // Status
  int pieces = 2;                         // Split
  std::chrono::milliseconds gap{10};      // Split
  std::chrono::milliseconds delay{1000};  // Late
  std::vector<Byte> bytes;                // Extra, Garbage
  std::string text;                       // the fault as written, for the log
};

class FaultSchedule {
 public:
  static constexpr std::uint64_t kOpenEnd = UINT64_MAX;

  struct Rule {
    std::uint64_t first = 1;
    std::uint64_t last = kOpenEnd;
    std::uint64_t every = 1;  // matches frames first, first + every, ... up to last
    Fault fault;
  };

  // An empty or blank spec gives an empty schedule. On error, *error says
  // which rule is wrong and why.
  static std::optional<FaultSchedule> Parse(std::string_view spec, std::string* error);

  // The fault for the frame with this number (from 1), or null.
  const Fault* ForFrame(std::uint64_t frame_number) const;
  bool Empty() const { return rules_.empty(); }
  const std::vector<Rule>& Rules() const { return rules_; }

 private:
  std::vector<Rule> rules_;
};

}  // namespace vuvi::sim
