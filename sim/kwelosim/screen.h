// The LCD for someone without the window: a PNG file kept up to date
// (--screen) and a drawing in text on request (a line "screen" on standard
// input), drawn as `vuvictl pack` draws a display image.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "picture/lcd_drawing.h"
#include "sim/model/lcd_state.h"

namespace vuvi::sim {

// The image as the LCD shows it: inverse video applied. The text cursor
// blinks and is left out.
LcdImage ShownImage(const LcdState& lcd);

// 48 lines of 84 characters, '#' dark and '.' light.
void WriteScreenText(std::ostream& out, const LcdState& lcd);

class ScreenFile {
 public:
  explicit ScreenFile(std::string path) : path_(std::move(path)) {}

  // Replaces the file whole (a file beside it, renamed over it), so a reader
  // never sees half a picture; what went wrong, else "".
  std::string Write(const LcdState& lcd);
  // The same, saying on standard error when writing starts to fail and when
  // it works again, not at every frame.
  void Update(const LcdState& lcd);

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::mutex mutex_;
  bool failing_ = false;
};

}  // namespace vuvi::sim
