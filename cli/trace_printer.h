// The traces of each exchange as lines on stdout, "Sende: ..." and
// "Empfangen: ...", from the terminal's exchange observer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>

#include "kwelo/terminal.h"

namespace vuvi::cli {

// Something else drawing on the terminal (the progress bar) that must step
// aside while a line is printed.
class LineNeighbour {
 public:
  virtual ~LineNeighbour() = default;
  virtual void StepAside() = 0;
  virtual void StepBack() = 0;
};

// Milliseconds from the program's start to the moment given.
using ElapsedMs = std::function<std::int64_t(std::chrono::steady_clock::time_point)>;

class TracePrinter {
 public:
  TracePrinter(std::ostream& out, bool quiet, bool timestamps, ElapsedMs elapsed_ms);

  void SetNeighbour(LineNeighbour* neighbour) { neighbour_ = neighbour; }
  // A session's lines may ask for these themselves, one line at a time.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  void SetTimestamps(bool timestamps) { timestamps_ = timestamps; }

  // Both lines of one exchange, each stamped with its own moment: the
  // request's start and the reply's end.
  void Print(const kwelo::ExchangeRecord& exchange);
  // Print, as the terminal's observer.
  kwelo::ExchangeObserver Observer();

 private:
  void Line(const char* caption, std::chrono::steady_clock::time_point at, std::span<const std::uint8_t> bytes);

  std::ostream& out_;
  bool quiet_;
  bool timestamps_;
  ElapsedMs elapsed_ms_;
  LineNeighbour* neighbour_ = nullptr;
};

}  // namespace vuvi::cli
