// What became of a call: accepted, or why not. Every call of the API answers
// with one of these (or a value carrying one); nothing is fetched afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "kwelo/export.h"

namespace kwelo {

enum class Outcome {
  Accepted,         // the terminal answered status 00 to every exchange
  Refused,          // it answered another status: status()
  NoReply,          // no reply within the time limit
  InvalidReply,     // bytes came, but not one whole valid frame (echo() tells an echo)
  DeviceGone,       // the device hung up; the next call reopens the same path
  NotOpen,          // the terminal was closed (or moved from)
  Busy,             // another thread is using this Terminal right now; nothing was sent
  InvalidArgument,  // refused before anything was sent: message() says which argument
  Stopped,          // the caller's progress callback asked to stop
  OpenFailed,       // reopening after a hang-up failed: open_error() says why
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
  static Result InvalidReply(bool echo = false);
  // device: the path as opened, with its /dev/serial/by-id/ name where it
  // has one; empty where unknown.
  static Result DeviceGone(std::string device = {});
  static Result NotOpen();
  static Result Busy();
  static Result InvalidArgument(std::string message);
  static Result Stopped();
  static Result OpenFailed(OpenError error);
  // From an exchange's code as the traces give it: 0, status 1..255, -10, -30.
  static Result FromCode(int code);

  Outcome outcome() const { return outcome_; }
  bool ok() const { return outcome_ == Outcome::Accepted; }
  explicit operator bool() const { return ok(); }
  // The terminal's status byte, for Refused; 0 otherwise.
  std::uint8_t status() const { return status_; }
  // For InvalidReply: what arrived began with the request itself, byte for
  // byte (an RS-485 adapter that hears its own transmission).
  bool echo() const { return echo_; }
  // The code the traces show: 0, the status 1..255, -10 (no reply or the
  // device gone), -30 (invalid reply frame); -1 for the rest.
  int code() const;
  // One line for the user, without a program prefix: "no reply within
  // 300 ms", "invalid reply frame", "terminal status 07", "device gone
  // (/dev/ttyUSB0 hung up)",
  // "port not open", ...
  std::string message() const;
  // For OpenFailed.
  const OpenError& open_error() const { return open_error_; }

  bool operator==(const Result&) const = default;

 private:
  static Result Of(Outcome outcome);

  Outcome outcome_ = Outcome::Accepted;
  std::uint8_t status_ = 0;
  bool echo_ = false;
  std::string message_;  // InvalidArgument; the device, for DeviceGone
  OpenError open_error_;
};

}  // namespace kwelo
