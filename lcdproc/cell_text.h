// A character cell's byte as the text the library's Print takes: the
// terminal prints Windows-1252, LCDd hands over bytes, and Print takes
// UTF-8. The way back is found from the library's own encoder, so that the
// character set is written down in one place.
#pragma once

#include <string>
#include <vector>

namespace vuvi::lcdproc {

// The UTF-8 that Print turns into these bytes again; '?' for a byte no
// character becomes (the five Windows-1252 leaves undefined).
std::string PrintableText(const std::vector<unsigned char>& bytes);

}  // namespace vuvi::lcdproc
