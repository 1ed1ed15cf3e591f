// A check Qt's GIF decoder needs before it gets a file. Qt 6.4 follows the
// codes of the compressed data through its table without asking whether a
// code is defined yet; a code that is not makes it take pixel colours from
// memory it never wrote, so the picture comes out differently from run to
// run. Such a file is damaged: it is refused before Qt sees it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vuvi::picture {

// Whether the bytes start as Qt recognises a GIF.
bool LooksLikeGif(std::span<const std::uint8_t> bytes);

// Empty when Qt may decode the GIF, else why not. The blocks are walked as
// Qt's decoder walks them, up to the end of the first picture (all its
// reader shows); what it cannot follow it would not decode either.
std::string GifDataProblem(std::span<const std::uint8_t> gif);

}  // namespace vuvi::picture
