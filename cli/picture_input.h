// Where image and pack get their picture: a file, or standard input. At a
// terminal, standard input is read here rather than by the library: what it
// waits for is said on stderr, and Ctrl-C ends the wait at once.
#pragma once

#include <string>

#include "cli/vuvictl.h"
#include "kwelo/picture.h"

namespace vuvi::cli {

struct PictureInput {
  kwelo::Packed packed;
  bool stopped = false;  // asked to stop while the picture was awaited
};

// file as given, "-" for the console's standard input.
PictureInput ReadPicture(const std::string& file, const kwelo::PictureOptions& options, const Console& console);

}  // namespace vuvi::cli
