// A GIF rearranged, where needed, before Qt's decoder gets it. When the
// first picture brings its own colour table and leaves part of the screen
// uncovered, Qt 6.4 fills that part with the background colour looked up in
// the picture's table before it has read the table: with memory it never
// wrote, so the picture comes out differently from run to run. Here that
// table becomes the global one, with the background colour added, so the
// fill finds what the format says: the global table's background colour.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vuvi::picture {

// Whether the bytes start as Qt recognises a GIF.
bool LooksLikeGif(std::span<const std::uint8_t> bytes);

// The blocks are walked as Qt's decoder walks them, up to the first
// picture's descriptor; anything else, or what it cannot follow, is passed
// on as it is. Only the first picture's colours change place; they and
// their indices stay the same.
std::vector<std::uint8_t> GifForQt(std::span<const std::uint8_t> file);

}  // namespace vuvi::picture
