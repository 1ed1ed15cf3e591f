/*
 * Checks how a picture becomes the 504 display bytes and how those are cut into upload requests,
 * all without a link. The packing tests paint an in-memory picture and compare the result by byte
 * index and value, so a wrong bank, bit or colour rule shows. The last test skips packing and cuts
 * a counting byte pattern, which makes a chunk's place in the image readable from its frame.
 */
#include "commands/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "tests/support/fake_link.h"

namespace vuvi::commands {
namespace {

using testing::Bytes;

constexpr std::uint32_t kWhite = 0xFFFFFF;

// A picture of any size, white unless painted.
class TestPicture final : public PixelSource {
 public:
  TestPicture(int width, int height, std::uint32_t fill = kWhite)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), fill) {}
  // Pixels lie row by row. The coordinates are not checked here, so a test must paint inside the
  // picture.
  void Set(int x, int y, std::uint32_t color) { pixels_[static_cast<std::size_t>(y * width_ + x)] = color; }
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  std::uint32_t ColorAt(int x, int y) const override {
    // Fails the test if the packer reads past an edge, which matters for the pictures smaller than
    // the display.
    EXPECT_TRUE(x >= 0 && y >= 0 && x < width_ && y < height_) << "read outside the picture at " << x << "," << y;
    return pixels_[static_cast<std::size_t>(y * width_ + x)];
  }

 private:
  int width_, height_;
  std::vector<std::uint32_t> pixels_;
};

// Indices and values of the bytes that are not zero.
std::vector<std::pair<std::size_t, Byte>> NonZero(const DisplayImage& image) {
  std::vector<std::pair<std::size_t, Byte>> out;
  for (std::size_t i = 0; i < image.size(); ++i)
    if (image[i] != 0) out.emplace_back(i, image[i]);
  return out;
}

TEST(PackDisplayImage, UniformPictures) {
  DisplayImage white = PackDisplayImage(TestPicture(84, 48));
  EXPECT_TRUE(std::all_of(white.begin(), white.end(), [](Byte b) { return b == 0x00; }));
  DisplayImage black = PackDisplayImage(TestPicture(84, 48, 0));
  EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](Byte b) { return b == 0xFF; }));
}

TEST(PackDisplayImage, SinglePixelsLandInBankOrder) {
  struct Case {
    int x, y;
    std::size_t index;
    Byte value;
  };
  // A byte holds eight pixels of one column, the top one in bit 0: the index is y / 8 * 84 + x,
  // the bit y % 8. For 10,19 that gives 2 * 84 + 10 = 178 and bit 3, 0x08.
  for (auto c : {Case{0, 0, 0, 0x01}, Case{83, 47, 503, 0x80}, Case{0, 8, 84, 0x01}, Case{5, 7, 5, 0x80},
                 Case{10, 19, 178, 0x08}}) {
    TestPicture picture(84, 48);
    picture.Set(c.x, c.y, 0);
    EXPECT_EQ(NonZero(PackDisplayImage(picture)), (std::vector<std::pair<std::size_t, Byte>>{{c.index, c.value}}))
        << c.x << "," << c.y;
  }
}

TEST(PackDisplayImage, OnlyExactBlackSetsABit) {
  TestPicture picture(84, 48);
  picture.Set(1, 0, 0x010101);  // near black
  picture.Set(2, 0, 0x000080);  // dark red
  picture.Set(3, 0, 0x404040);  // dark grey
  picture.Set(4, 0, 0x000000);
  EXPECT_EQ(NonZero(PackDisplayImage(picture)), (std::vector<std::pair<std::size_t, Byte>>{{4, 0x01}}));
}

TEST(PackDisplayImage, SmallerAndLargerPictures) {
  DisplayImage small = PackDisplayImage(TestPicture(42, 24, 0));
  for (std::size_t i = 0; i < small.size(); ++i) {
    // 24 rows fill three banks of eight; everything right of column 41 or below stays white.
    const bool inside = i % 84 < 42 && i / 84 < 3;
    EXPECT_EQ(small[i], inside ? 0xFF : 0x00) << i;
  }
  EXPECT_TRUE(NonZero(PackDisplayImage(TestPicture(0, 0))).empty()) << "an empty picture packs to white";

  TestPicture large(200, 100, 0);
  DisplayImage packed = PackDisplayImage(large);
  EXPECT_TRUE(std::all_of(packed.begin(), packed.end(), [](Byte b) { return b == 0xFF; }));
}

// The chunks of a whole upload: 31 of 16 bytes and one of 8, each a graphics
// request in order, and the bytes out once it is.
TEST(UploadChunks, CutTheImageIntoThirtyTwoGraphicsRequests) {
  DisplayImage image{};
  // The cast keeps the low byte, so byte 480 holds 0xE0 and byte 496 holds 0xF0.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<Byte>(i);
  const std::vector<UploadChunk> chunks = UploadChunks(image);
  ASSERT_EQ(chunks.size(), 32u);
  EXPECT_EQ(testing::Hex(chunks[0].request.Frame()), "12 48 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 5A");
  EXPECT_EQ(testing::Hex(chunks[30].request.Frame()).substr(0, 9), "12 48 E0 ") << "bytes 480..495";
  EXPECT_EQ(testing::Hex(chunks[31].request.Frame()), "0A 48 F0 F1 F2 F3 F4 F5 F6 F7 42");
  // The count is a running total, and the short last chunk ends it at 504, not 512.
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(chunks[static_cast<std::size_t>(k)].sent_bytes, k < 31 ? 16 * (k + 1) : 504) << k;
  }
}

}  // namespace
}  // namespace vuvi::commands
