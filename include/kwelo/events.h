// What happens on the line, as it happens: each exchange's request about to
// go, its wait begun, its reply in; an upload's progress; keys that came; the
// device going and coming back. Both faces of the terminal give these.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "kwelo/result.h"

namespace kwelo {

struct Event {
  enum class Kind {
    Sending,     // frame is about to go (check byte included); its reply is awaited next
    Waiting,     // frame has gone out and the turnaround is over: the reply is awaited
    Replied,     // the wait is over: reply holds what came, whole or not, result what it means
    Progress,    // an upload or update: sent_bytes of total_bytes of the display image are out
    Key,         // key polling (asynchronous face): a key code came, in order
    DeviceGone,  // the device hung up and was let go; device names it
    Reopened,    // the same path opened again after a hang-up; nothing is known of what the LCD shows
  };
  Kind kind = Kind::Sending;
  // Asynchronous face: the request this belongs to (its handle's Id()); 0
  // for key polling and the idle looks for a hang-up. Always 0 on the
  // blocking face.
  std::uint64_t request = 0;
  std::span<const std::uint8_t> frame;  // Sending, Waiting, Replied
  std::span<const std::uint8_t> reply;  // Replied
  Result result;                        // Replied: of this exchange alone
  // Sending: the moment; Waiting and Replied: when the frame began to go.
  std::chrono::steady_clock::time_point start;
  std::chrono::nanoseconds duration{};  // Replied: from start to the end of the wait
  int sent_bytes = 0;                   // Progress
  int total_bytes = 0;                  // Progress
  std::uint8_t key = 0;                 // Key
  std::string device;                   // DeviceGone, Reopened
};

// Called on the thread that runs the exchange: the caller's for the blocking
// face, the terminal's own for the asynchronous one. The spans live for the
// call only.
using EventHandler = std::function<void(const Event&)>;

}  // namespace kwelo
