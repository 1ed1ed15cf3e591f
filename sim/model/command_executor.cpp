/*
 * Checks a request frame, runs its command on the LCD model or the key buffer and wraps the status
 * and payload into a reply. Execute handles the framing and Run the letter and its arguments.
 * Every frame gets a reply, including a refused one.
 */
#include "sim/model/command_executor.h"

namespace vuvi::sim {

// Reads the pending keys without taking them, so a snapshot does not disturb what the next 'T'
// returns.
LcdState CommandExecutor::Snapshot() const {
  LcdState state;
  lcd_.CopyTo(state);
  state.keys = keys_.Pending();
  return state;
}

CommandExecutor::Outcome CommandExecutor::Execute(std::span<const Byte> frame) {
  Outcome outcome;
  std::vector<Byte> payload;
  // The size test comes first because an empty frame has no last byte to compare. For 02 52 50 the
  // check holds: 02 xor 52 is 50.
  if (frame.size() < 2 || XorOf(frame.first(frame.size() - 1)) != frame.back()) {
    outcome.status = kStatusBadCheck;
  } else if (frame.size() < 3) {
    // Length byte and check byte only: there is no command letter to run.
    outcome.status = kStatusBadArguments;
  } else {
    // Length, letter and check byte take three bytes, so a frame of three gives empty arguments.
    outcome.status = Run(frame[1], frame.subspan(2, frame.size() - 3), payload);
  }
  outcome.reply = BuildReply(outcome.status, payload);
  return outcome;
}

// Each case checks its arguments before it changes the model, which is how a refused command
// leaves no trace. Only 'T' fills the payload.
Byte CommandExecutor::Run(Byte letter, std::span<const Byte> args, std::vector<Byte>& payload) {
  const auto in_range = [](Byte x, Byte bank) { return x < kLcdColumns && bank < kLcdBanks; };
  switch (letter) {
    case 'R':
      if (!args.empty()) return kStatusBadArguments;
      lcd_.Reset();
      keys_.Clear();
      return kStatusAccepted;
    case 'C':
      if (!args.empty()) return kStatusBadArguments;
      lcd_.Clear();
      return kStatusAccepted;
    case 'M':
      if (args.size() != 1 || args[0] > 1) return kStatusBadArguments;
      lcd_.SetInverse(args[0] == 1);
      return kStatusAccepted;
    case 'K':
      if (args.size() != 1 ||
          (args[0] != kCursorOff && args[0] != kCursorUnderline && args[0] != kCursorBlinkInverse)) {
        return kStatusBadArguments;
      }
      lcd_.SetCursorStyle(args[0]);
      return kStatusAccepted;
    case 'S':
      if (args.size() != 2 || !in_range(args[0], args[1])) return kStatusBadArguments;
      lcd_.SetTextCursor(args[0], args[1]);
      return kStatusAccepted;
    case 's':
      if (args.size() != 2 || !in_range(args[0], args[1])) return kStatusBadArguments;
      lcd_.SetGraphicsCursor(args[0], args[1]);
      return kStatusAccepted;
    case 'P':
      // Only the upper limit is tested, so an empty print is accepted.
      if (args.size() > kMaxPrintBytes) return kStatusBadArguments;
      lcd_.Print(args);
      return kStatusAccepted;
    case 'H':
      if (args.size() > kMaxGraphicsBytes) return kStatusBadArguments;
      lcd_.WriteGraphics(args);
      return kStatusAccepted;
    case 'T': {
      if (!args.empty()) return kStatusBadArguments;
      // Take empties the buffer, so from here on the reply holds the only copy of these keys.
      const auto slots = keys_.Take();
      payload.assign(slots.begin(), slots.end());
      return kStatusAccepted;
    }
    default: return kStatusUnknownCommand;
  }
}

}  // namespace vuvi::sim
