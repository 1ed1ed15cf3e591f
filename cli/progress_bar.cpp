/*
 * Redraws one line in place by going back to its start and writing the bar over itself. on_screen_
 * records whether the bar is on the line, so that it is wiped or ended only when it is there.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace vuvi::cli {

kwelo::UploadProgress ProgressBar::Callback() {
  return [this](int /*sent_bytes*/, int total_bytes) {
    if (total_bytes == static_cast<int>(kwelo::kDisplayImageSize)) ChunkSent();
    return !(stop_ && stop_());
  };
}

void ProgressBar::ChunkSent() {
  // Capped, because a negative count of blanks in Text() would become a huge size.
  chunks_done_ = std::min(chunks_done_ + 1, kwelo::kUploadChunks);
  Draw();
}

void ProgressBar::Finish() {
  if (!on_screen_) return;
  err_ << '\n' << std::flush;
  on_screen_ = false;
  // A later chunk or StepBack() would otherwise draw a second bar below the ended one.
  enabled_ = false;
}

void ProgressBar::StepAside() {
  if (!on_screen_) return;
  err_ << '\r' << std::string(Text().size(), ' ') << '\r' << std::flush;
  on_screen_ = false;
}

void ProgressBar::StepBack() {
  if (chunks_done_ > 0) Draw();
}

std::string ProgressBar::Text() const {
  std::ostringstream text;
  text << "Upload [" << std::string(static_cast<std::size_t>(chunks_done_), '#')
       << std::string(static_cast<std::size_t>(kwelo::kUploadChunks - chunks_done_), ' ') << "] " << std::setw(2)
       << chunks_done_ << '/' << kwelo::kUploadChunks;
  return text.str();
}

void ProgressBar::Draw() {
  if (!enabled_) return;
  err_ << '\r' << Text() << std::flush;
  on_screen_ = true;
}

}  // namespace vuvi::cli
