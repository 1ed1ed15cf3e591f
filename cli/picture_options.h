// The options `image` and `pack` share for bringing a picture to the LCD:
// how it is framed (cut or fitted), whether it is inverted, and which rule
// makes a pixel black.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <optional>
#include <string>

#include "kwelo/picture.h"
#include "startup/command_line.h"

namespace vuvi::cli {

using kwelo::PictureOptions;

class PictureOptionSet {
 public:
  void AddTo(startup::CommandLineParser& parser) const { parser.addOptions({fit_, threshold_, dither_, invert_}); }
  // The options given, or what is wrong with them.
  std::optional<std::string> Collect(const QCommandLineParser& parser, PictureOptions& options) const;

 private:
  QCommandLineOption fit_{"fit", "Scale the picture into 84x48, keeping its aspect ratio, centred on white."};
  QCommandLineOption threshold_{"threshold", "Luminance below N counts as black.", "N"};
  QCommandLineOption dither_{"dither", "Dither the luminance: floyd-steinberg, atkinson or ordered.", "METHOD"};
  QCommandLineOption invert_{"invert", "Swap black and white in the picture."};
};

}  // namespace vuvi::cli
