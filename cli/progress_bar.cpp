#include "cli/progress_bar.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace vuvi::cli {

void ProgressBar::SetPosition(int /*position*/) {
  // The window's positions (16k, then 504) lag one chunk behind; counting
  // the calls shows what has really been sent.
  chunks_done_ = std::min(chunks_done_ + 1, commands::kUploadChunks);
  Draw();
}

void ProgressBar::Finish() {
  if (!on_screen_) return;
  err_ << '\n' << std::flush;
  on_screen_ = false;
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
       << std::string(static_cast<std::size_t>(commands::kUploadChunks - chunks_done_), ' ') << "] " << std::setw(2)
       << chunks_done_ << '/' << commands::kUploadChunks;
  return text.str();
}

void ProgressBar::Draw() {
  if (!enabled_) return;
  err_ << '\r' << Text() << std::flush;
  on_screen_ = true;
}

}  // namespace vuvi::cli
