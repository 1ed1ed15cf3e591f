// kwelo::Result: the typed result of every exchange and call, made here
// where replies are judged; its codes for the traces are made in code().
#include "kwelo/result.h"

#include <cstdio>
#include <cstring>

#include "kwelo/limits.h"
#include "link/frame.h"

namespace kwelo {

namespace {

// Builds one value per outcome and turns it into a number or a text. The factories start from
// Of(), which sets the outcome alone, and then fill in just the fields that outcome needs. code()
// and message() switch on the outcome first, so a field means something only under its own
// outcome. FromCode() goes the other way, from number to result, but code() merges outcomes, so a
// round trip can lose detail.
constexpr int kCodeNoReply = vuvi::link::kResultNoReply;
constexpr int kCodeInvalidReply = vuvi::link::kResultBadCheck;

}  // namespace

Result Result::Of(Outcome outcome) {
  Result result;
  result.outcome_ = outcome;
  return result;
}

Result Result::Refused(std::uint8_t status) {
  Result result = Of(Outcome::Refused);
  result.status_ = status;
  return result;
}

Result Result::NoReply() {
  return Of(Outcome::NoReply);
}

Result Result::InvalidReply(InvalidReason reason) {
  Result result = Of(Outcome::InvalidReply);
  // None is replaced so that an invalid reply carries a reason even when the caller names none.
  result.reason_ = reason == InvalidReason::None ? InvalidReason::BadCheck : reason;
  return result;
}

Result Result::DeviceGone(std::string device) {
  Result result = Of(Outcome::DeviceGone);
  // Only the device's name goes in here, and message() adds the words around it; InvalidArgument
  // stores its whole text in the same field.
  result.message_ = std::move(device);
  return result;
}

Result Result::NotSent(std::size_t sent, int error) {
  Result result = Of(Outcome::NotSent);
  result.sent_ = sent;
  result.error_ = error;
  return result;
}

Result Result::Cancelled() {
  return Of(Outcome::Cancelled);
}

Result Result::Superseded() {
  return Of(Outcome::Superseded);
}

Result Result::NotOpen() {
  return Of(Outcome::NotOpen);
}

Result Result::Busy() {
  return Of(Outcome::Busy);
}

Result Result::InvalidArgument(std::string message) {
  Result result = Of(Outcome::InvalidArgument);
  result.message_ = std::move(message);
  return result;
}

Result Result::Stopped() {
  return Of(Outcome::Stopped);
}

Result Result::OpenFailed(OpenError error) {
  Result result = Of(Outcome::OpenFailed);
  result.open_error_ = std::move(error);
  return result;
}

Result Result::FromCode(int code) {
  if (code == 0) return Accepted();
  // The range check must come before the cast: 256 would wrap to 0, which code() gives for
  // Accepted. 0x15 becomes Refused(21), and code() gives 21 again.
  if (code > 0 && code <= 0xFF) return Refused(static_cast<std::uint8_t>(code));
  if (code == kCodeNoReply) return NoReply();
  // -30, and any code the link does not give.
  return InvalidReply();
}

int Result::code() const {
  switch (outcome_) {
    case Outcome::Accepted: return 0;
    case Outcome::Refused: return status_;
    case Outcome::NoReply:
    case Outcome::NotSent:
    // A frame not sent and a lost device share the no-reply number, so FromCode() turns both into
    // NoReply, without the errno, byte count or device name.
    case Outcome::DeviceGone: return kCodeNoReply;
    case Outcome::InvalidReply: return kCodeInvalidReply;
    // An outcome added later lands here silently.
    default: return -1;
  }
}

std::string Result::message() const {
  switch (outcome_) {
    case Outcome::Accepted: return "accepted";
    case Outcome::Refused: {
      // The text needs 19 bytes: 16 for the words and spaces, two hex digits and the terminator.
      // Status 10 reads "terminal status 0A".
      char text[32];
      std::snprintf(text, sizeof text, "terminal status %02X", static_cast<unsigned>(status_));
      return text;
    }
    case Outcome::NoReply: return "no reply within " + std::to_string(kReplyTimeLimitMs) + " ms";
    case Outcome::InvalidReply:
      return echo() ? "invalid reply frame: the adapter echoes what it sends (open the terminal with its echo "
                      "option to drop it)"
                    : "invalid reply frame";
    case Outcome::DeviceGone: return message_.empty() ? "device gone" : "device gone (" + message_ + " hung up)";
    case Outcome::NotOpen: return "port not open";
    case Outcome::Busy: return "the terminal is in use by another thread";
    case Outcome::InvalidArgument: return message_;
    case Outcome::Stopped: return "stopped";
    case Outcome::NotSent:
      // Zero means that no system call failed and the time ran out, so there is no errno to put
      // into words.
      if (error_ != 0) {
        return "frame not sent (" + std::string(std::strerror(error_)) + "): the adapter took " + std::to_string(sent_) +
               " of its bytes";
      }
      return "frame not sent: it did not leave within the write time-out (the adapter took " + std::to_string(sent_) +
             " of its bytes)";
    case Outcome::Cancelled: return "cancelled";
    case Outcome::Superseded: return "superseded by a newer picture";
    case Outcome::OpenFailed: return open_error_.message;
  }
  // Reached only by a value outside the enumerators; with no default above, the compiler can warn
  // about a missing case.
  return "unknown result";
}

}  // namespace kwelo
