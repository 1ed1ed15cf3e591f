// GIFs rearranged for Qt's decoder: the first picture's own colour table
// becomes the global one, with the global background colour added, found
// where Qt's own walk through the blocks finds it; anything else passes.
#include "picture/gif_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace vuvi::picture {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kGlobalTable{0x11, 0x12, 0x13, 0x21, 0x22, 0x23};  // two entries
const Bytes kLocalTable{0x40, 0x50, 0x60, 0x70, 0x80, 0x90};

// A 4 x 2 screen with a 2 x 1 picture at (1, 1); tables as the flags say.
Bytes Gif(std::uint8_t screen_flags, std::uint8_t background, std::uint8_t picture_flags, const Bytes& local = kLocalTable,
          const Bytes& before_picture = {}) {
  Bytes gif{'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, screen_flags, background, 0};
  if (screen_flags & 0x80) gif.insert(gif.end(), kGlobalTable.begin(), kGlobalTable.end());
  gif.insert(gif.end(), before_picture.begin(), before_picture.end());
  gif.insert(gif.end(), {',', 1, 0, 1, 0, 2, 0, 1, 0, picture_flags});
  if (picture_flags & 0x80) gif.insert(gif.end(), local.begin(), local.end());
  gif.insert(gif.end(), {2, 2, 0x84, 0x0A, 0, ';'});  // code size, data, end of data, trailer
  return gif;
}

// What the rearranged file should be: a 256-entry global table of the local
// entries, white, and the background colour at 255.
Bytes Rearranged(std::uint8_t picture_flags, const Bytes& background, const Bytes& before_picture = {}) {
  Bytes gif{'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0x87, 255, 0};
  Bytes table(768, 0xFF);
  std::copy(kLocalTable.begin(), kLocalTable.end(), table.begin());
  std::copy(background.begin(), background.end(), table.begin() + 255 * 3);
  gif.insert(gif.end(), table.begin(), table.end());
  gif.insert(gif.end(), before_picture.begin(), before_picture.end());
  gif.insert(gif.end(), {',', 1, 0, 1, 0, 2, 0, 1, 0, picture_flags});
  gif.insert(gif.end(), {2, 2, 0x84, 0x0A, 0, ';'});
  return gif;
}

TEST(GifForQt, TheFirstPicturesTableBecomesTheGlobalOneWithTheBackground) {
  // Interlace (0x40) stays; the table flag and size go.
  EXPECT_EQ(GifForQt(Gif(0x80, 1, 0xC0)), Rearranged(0x40, {0x21, 0x22, 0x23}));
  // A background index past the global table is white, as Qt shows it.
  EXPECT_EQ(GifForQt(Gif(0x80, 2, 0x80)), Rearranged(0x00, {0xFF, 0xFF, 0xFF}));
}

TEST(GifForQt, ExtensionsBeforeThePictureAreWalkedAsQtWalksThem) {
  // A graphic control extension whose first block claims 0 bytes: Qt reads
  // the 0 as that block and the next size byte as the blocks after it.
  const Bytes extensions{'!', 0xF9, 0, 2, 0xAA, 0xBB, 0, '!', 0xFE, 3, 'a', 'b', 'c', 0};
  EXPECT_EQ(GifForQt(Gif(0x80, 0, 0x80, kLocalTable, extensions)), Rearranged(0x00, {0x11, 0x12, 0x13}, extensions));
}

TEST(GifForQt, AFullLocalTableKeepsTheBackgroundIndex) {
  Bytes full(768);
  for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<std::uint8_t>(i);
  const Bytes gif = GifForQt(Gif(0x80, 7, 0x87, full));
  ASSERT_EQ(gif.size(), 13 + 768 + 10 + 6);
  EXPECT_EQ(gif[10], 0x87);
  EXPECT_EQ(gif[11], 7);
  EXPECT_TRUE(std::equal(full.begin(), full.end(), gif.begin() + 13));
  EXPECT_EQ(gif[13 + 768 + 9], 0x00);
}

TEST(GifForQt, AnythingElsePassesUnchanged) {
  const Bytes picture_cut_in_its_table = [] {
    Bytes gif = Gif(0x80, 0, 0x80);
    gif.resize(13 + 6 + 10 + 3);
    return gif;
  }();
  const Bytes unchanged[] = {
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
      Gif(0x00, 0, 0x80),  // no global table: Qt fills nothing around the picture
      Gif(0x80, 0, 0x00),  // the picture has no table of its own
      picture_cut_in_its_table,
      Gif(0x80, 0, 0x80, kLocalTable, {'!', 0x01}),  // an extension that never ends
      Gif(0x80, 0, 0x80, kLocalTable, {'x'}),        // an introducer Qt refuses
  };
  for (const Bytes& gif : unchanged) EXPECT_EQ(GifForQt(gif), gif);
}

TEST(GifForQt, NoCutCrashes) {
  const Bytes gif = Gif(0x80, 1, 0x80, kLocalTable, {'!', 0xF9, 4, 1, 0, 0, 0, 0});
  for (std::size_t n = 0; n <= gif.size(); ++n) EXPECT_GE(GifForQt({gif.data(), n}).size(), n > 13 ? 13u : 0u) << n;
}

}  // namespace
}  // namespace vuvi::picture
