/*
 * Checks the font through HasGlyph and Glyph: which byte codes have a picture of their own, that
 * no two of these look alike, and how the five column bytes of a glyph map to pixels.
 */
#include <gtest/gtest.h>

#include <map>

#include "sim/model/font5x7.h"

namespace vuvi::sim {
namespace {

constexpr std::uint8_t kWindows1252Extras[] = {0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, 0xDF, 0x80, 0xB0};

TEST(Font, CoversPrintableAsciiAndTheGermanLettersWithDistinctGlyphs) {
  // Maps a glyph to the code that first had it, so a failed insert can name the earlier code of
  // the pair.
  std::map<GlyphColumns, int> seen;
  auto check = [&](int code) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(HasGlyph(static_cast<std::uint8_t>(code)));
    const GlyphColumns glyph = Glyph(static_cast<std::uint8_t>(code));
    for (std::uint8_t column : glyph) EXPECT_EQ(column & 0x80, 0) << "glyphs are seven rows high";
    auto [it, inserted] = seen.emplace(glyph, code);
    EXPECT_TRUE(inserted) << "same glyph as code " << it->second;
    EXPECT_NE(glyph, Glyph(0x01)) << "a glyph must not look like the box";
  };
  for (int code = 0x20; code <= 0x7E; ++code) check(code);
  for (std::uint8_t code : kWindows1252Extras) check(code);
  EXPECT_EQ(Glyph(' '), GlyphColumns{});
}

TEST(Font, AnyOtherByteDrawsTheBox) {
  // 0x7F lights bits 0 to 6 and 0x41 just the top and bottom of these, which gives a hollow frame.
  const GlyphColumns box{0x7F, 0x41, 0x41, 0x41, 0x7F};
  for (int code : {0x00, 0x0D, 0x1F, 0x7F, 0x81, 0xA0, 0xE9, 0xFF}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(HasGlyph(static_cast<std::uint8_t>(code)));
    EXPECT_EQ(Glyph(static_cast<std::uint8_t>(code)), box);
  }
}

TEST(Font, ColumnsAreLeftToRightWithBitZeroAtTheTop) {
  // 'L': a full left column and a bottom bar.
  EXPECT_EQ(Glyph('L'), (GlyphColumns{0x7F, 0x40, 0x40, 0x40, 0x40}));
  // '1' is asymmetric: its flag sits left of the stem.
  EXPECT_EQ(Glyph('1'), (GlyphColumns{0x00, 0x42, 0x7F, 0x40, 0x00}));
}

}  // namespace
}  // namespace vuvi::sim
