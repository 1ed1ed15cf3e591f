// What became of a call: accepted, or why not. Every call of the API answers
// with one of these (or a value carrying one); nothing is fetched afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kwelo/export.h"

namespace kwelo {

enum class Outcome {
  Accepted,         // the terminal answered status 00 to every exchange
  Refused,          // it answered another status: status()
  NoReply,          // no reply within the time limit
  InvalidReply,     // bytes came, but not one whole valid frame: reason() says how
  DeviceGone,       // the device hung up; the next call reopens the same path
  NotSent,          // the frame did not (wholly) leave: sent_bytes(), error()
  NotOpen,          // the terminal was closed (or moved from)
  Busy,             // another thread is using this Terminal right now; nothing was sent
  InvalidArgument,  // refused before anything was sent: message() says which argument
  Stopped,          // the caller's progress callback asked to stop
  OpenFailed,       // reopening after a hang-up failed: open_error() says why
  Cancelled,        // asynchronous: cancelled before it ran, or between two chunks
  Superseded,       // asynchronous: a newer picture took its place before it ran
};

// How the bytes of an invalid reply fall short of one frame.
enum class InvalidReason {
  None,         // not an invalid reply
  Echo,         // they began with the request itself, byte for byte (an adapter hearing itself)
  CutShort,     // fewer than a frame takes, or than its length byte announces
  RunTogether,  // more than its length byte announces: another frame, or noise, after it
  BadCheck,     // the right length, but the last byte is not the XOR of the others
};

// Why a device could not be opened, as the command line tells it.
struct OpenError {
  enum class Kind {
    System,            // the system call failed: error is its errno
    NotASerialDevice,  // it opened, but takes no serial line settings
    SettingsRefused,   // it does not take 9600 baud 8E1 raw
    Locked,            // another program holds it (the message names it)
  };
  Kind kind = Kind::System;
  int error = 0;        // errno, where one fits (also for the other kinds)
  std::string message;  // "cannot open /dev/ttyS1: No such file or directory", as vuvictl prints it
  bool operator==(const OpenError&) const = default;
};

class KWELO_API Result {
 public:
  Result() = default;  // accepted
  static Result Accepted() { return {}; }
  static Result Refused(std::uint8_t status);
  static Result NoReply();
  static Result InvalidReply(InvalidReason reason = InvalidReason::BadCheck);
  // device: the path as opened, with its /dev/serial/by-id/ name where it
  // has one; empty where unknown.
  static Result DeviceGone(std::string device = {});
  // sent: the bytes the adapter took of the frame; error: the errno that
  // stopped it, 0 where the write time-out ran out.
  static Result NotSent(std::size_t sent, int error);
  static Result NotOpen();
  static Result Busy();
  static Result InvalidArgument(std::string message);
  static Result Stopped();
  static Result OpenFailed(OpenError error);
  static Result Cancelled();
  static Result Superseded();
  // From an exchange's code as the traces give it: 0, status 1..255, -10, -30.
  static Result FromCode(int code);

  Outcome outcome() const { return outcome_; }
  bool ok() const { return outcome_ == Outcome::Accepted; }
  explicit operator bool() const { return ok(); }
  // The terminal's status byte, for Refused; 0 otherwise.
  std::uint8_t status() const { return status_; }
  // For InvalidReply; None otherwise.
  InvalidReason reason() const { return reason_; }
  // For InvalidReply: what arrived began with the request itself.
  bool echo() const { return reason_ == InvalidReason::Echo; }
  // For NotSent: the bytes of the frame the adapter took, and the errno
  // (0: the write time-out ran out).
  std::size_t sent_bytes() const { return sent_; }
  int error() const { return error_; }
  // The code the traces show: 0, the status 1..255, -10 (nothing received:
  // no reply, not sent, the device gone), -30 (invalid reply frame); -1 for
  // the rest. The one place these codes are made.
  int code() const;
  // The result of a command operation as its callers test it: 0 when
  // accepted, else -1.
  int command_code() const { return ok() ? 0 : -1; }
  // One line for the user, without a program prefix: "no reply within
  // 300 ms", "invalid reply frame", "terminal status 07", "device gone
  // (/dev/ttyUSB0 hung up)", "port not open", ...
  std::string message() const;
  // For OpenFailed.
  const OpenError& open_error() const { return open_error_; }

  bool operator==(const Result&) const = default;

 private:
  static Result Of(Outcome outcome);

  Outcome outcome_ = Outcome::Accepted;
  std::uint8_t status_ = 0;
  InvalidReason reason_ = InvalidReason::None;
  std::size_t sent_ = 0;
  int error_ = 0;
  std::string message_;  // InvalidArgument; the device, for DeviceGone
  OpenError open_error_;
};

}  // namespace kwelo
