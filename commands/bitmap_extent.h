// How long a BMP file must be for all its pixels to be there. Qt's reader
// accepts a cut-short bitmap and leaves the missing rows undefined, which
// would then be printed; the window and vuvictl refuse such a file instead.
#pragma once

#include <cstdint>
#include <span>

namespace vuvi::commands {

// From the first bytes of a BMP file (file header and info header, 38 bytes
// suffice): the byte count the file needs, or 0 where the headers do not tell.
std::int64_t BitmapBytesNeeded(std::span<const std::uint8_t> head);

}  // namespace vuvi::commands
