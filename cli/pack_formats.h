// The display image on stdout or in a file, for `pack`.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cli/invocation.h"
#include "kwelo/picture.h"

namespace vuvi::cli {

// hex:   6 lines (one per bank) of 84 upper-case hex pairs
// c:     a C array of 504 bytes, one bank per 6 lines
// bin:   the 504 bytes as they are
// ascii: 48 lines of 84 characters, '#' black and '.' white, read back from
//        the packed bytes as the LCD would show them
// png:   the same as an 84 x 48 black-and-white PNG picture
void WriteDisplayImage(std::ostream& out, const kwelo::DisplayImage& image, PackFormat format);

// The same into a file, replaced whole or not at all; what went wrong, if anything.
std::optional<std::string> WriteDisplayImageFile(const std::string& path, const kwelo::DisplayImage& image,
                                                 PackFormat format);

}  // namespace vuvi::cli
