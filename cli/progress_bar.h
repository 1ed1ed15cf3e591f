// The upload's progress on stderr: one line redrawn in place, one cell per
// chunk. Drawn only when stderr is a terminal, so logs stay clean.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "cli/trace_printer.h"
#include "kwelo/terminal.h"

namespace vuvi::cli {

class ProgressBar final : public LineNeighbour {
 public:
  // stop: asked after each chunk whether to end the upload (may be empty).
  ProgressBar(std::ostream& err, bool enabled, std::function<bool()> stop = {})
      : err_(err), enabled_(enabled), stop_(std::move(stop)) {}

  // For the terminal's upload: each chunk of a whole upload moves the bar;
  // an update's runs leave it alone. False once the upload is to stop.
  kwelo::UploadProgress Callback();
  // One more chunk sent.
  void ChunkSent();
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
