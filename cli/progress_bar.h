// The upload's progress on stderr: one line redrawn in place, one cell per
// chunk. Drawn only when stderr is a terminal, so logs stay clean.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "cli/trace_printer.h"
#include "commands/picture.h"

namespace vuvi::cli {

class ProgressBar final : public commands::UploadProgress, public LineNeighbour {
 public:
  // stop: asked before each chunk whether to end the upload (may be empty).
  ProgressBar(std::ostream& err, bool enabled, std::function<bool()> stop = {})
      : err_(err), enabled_(enabled), stop_(std::move(stop)) {}

  // Called once after each chunk's exchange.
  void SetPosition(int position) override;
  bool StopRequested() const override { return stop_ && stop_(); }
  // Ends the bar's line, so what follows starts on a line of its own.
  void Finish();

  void StepAside() override;
  void StepBack() override;

  // "Upload [########                        ]  8/32"
  std::string Text() const;

 private:
  void Draw();

  std::ostream& err_;
  bool enabled_;
  std::function<bool()> stop_;
  int chunks_done_ = 0;
  bool on_screen_ = false;
};

}  // namespace vuvi::cli
