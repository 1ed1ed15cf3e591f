// The link's host on a terminal: the two status-panel captions become lines
// on stdout, "Sende: ..." and "Empfangen: ...".
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "link/exchange.h"

namespace vuvi::cli {

// Something else drawing on the terminal (the progress bar) that must step
// aside while a line is printed.
class LineNeighbour {
 public:
  virtual ~LineNeighbour() = default;
  virtual void StepAside() = 0;
  virtual void StepBack() = 0;
};

class TracePrinter final : public link::LinkHost {
 public:
  // elapsed_ms: milliseconds since the program started, for --timestamps.
  TracePrinter(std::ostream& out, bool quiet, bool timestamps, std::function<std::int64_t()> elapsed_ms);

  void SetNeighbour(LineNeighbour* neighbour) { neighbour_ = neighbour; }
  // A session's lines may ask for these themselves, one line at a time.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  void SetTimestamps(bool timestamps) { timestamps_ = timestamps; }

  void ShowSendTrace(const std::string& trace) override;
  void ShowWaiting() override {}
  void ShowReceiveTrace(const std::string& trace) override;
  // Nothing to keep alive while a reply is awaited: no window, one thread.
  void ProcessMessages() override {}

 private:
  void Line(const char* caption, const std::string& trace);

  std::ostream& out_;
  bool quiet_;
  bool timestamps_;
  std::function<std::int64_t()> elapsed_ms_;
  LineNeighbour* neighbour_ = nullptr;
};

}  // namespace vuvi::cli
