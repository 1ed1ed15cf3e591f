// The upload's progress on stderr: one line redrawn in place, one cell per
// chunk. Drawn only when stderr is a terminal, so logs stay clean.
#pragma once

#include <ostream>
#include <string>

#include "cli/trace_printer.h"
#include "commands/picture.h"

namespace vuvi::cli {

inline constexpr int kUploadChunks = 32;

class ProgressBar final : public commands::UploadProgress, public LineNeighbour {
 public:
  ProgressBar(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}

  // Called once after each chunk's exchange.
  void SetPosition(int position) override;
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
  int chunks_done_ = 0;
  bool on_screen_ = false;
};

}  // namespace vuvi::cli
