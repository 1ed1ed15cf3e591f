// A picture file read for showing: the size, the corner that reaches the
// LCD, the reader chosen by content or by the caller, and that the corner
// packs as PackFile packs the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kwelo/picture.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/png_builder.h"

namespace kwelo {
namespace {

namespace fs = std::filesystem;
using vuvi::testing::Bytes8;

// Black on a diagonal band, a grey that is not black, a transparent spot.
std::uint32_t Colour(int x, int y) {
  if (x == 2 && y == 1) return 0x00000000;  // transparent black: white on the LCD
  if (x == 3 && y == 1) return 0xFF010101;
  return (x + y) % 7 == 0 ? 0xFF000000 : 0xFFFFFFFF;
}

class PictureReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kwelo-picture-read-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const Bytes8& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  static Bytes8 Png(int width, int height) {
    vuvi::testing::PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    return vuvi::testing::WritePng(spec, Colour);
  }

  static Bytes8 Bmp(int width, int height) {
    std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // A bitmap has no transparency: the transparent pixel is white.
        const std::uint32_t colour = Colour(x, y);
        rows[static_cast<std::size_t>(y)].push_back((colour >> 24) == 0xFF ? colour & 0xFFFFFF : 0xFFFFFF);
      }
    }
    vuvi::testing::BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.pixels = vuvi::testing::PackRows(rows, 24);
    return vuvi::testing::BuildBmp(fields);
  }

  fs::path dir_;
};

// Small and large, by content and by the format named: the whole size, the
// corner's pixels, and the corner packed as the file is.
TEST_F(PictureReadTest, TheCornerPacksAsTheFile) {
  struct Case {
    const char* name;
    Bytes8 bytes;
    PictureFormat format;
    int width, height;
  };
  const Case cases[] = {
      {"wide.png", Png(300, 20), PictureFormat::ByContent, 300, 20},
      {"small.png", Png(30, 10), PictureFormat::ByContent, 30, 10},
      {"large.bmp", Bmp(200, 120), PictureFormat::ByContent, 200, 120},
      {"large-named.bmp", Bmp(200, 120), PictureFormat::Bmp, 200, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name, c.bytes);
    const PictureRead read = ReadPictureFile(path, c.format);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.width, c.width);
    EXPECT_EQ(read.height, c.height);
    EXPECT_EQ(read.part_width, std::min(c.width, kLcdWidth));
    EXPECT_EQ(read.part_height, std::min(c.height, kLcdHeight));
    ASSERT_EQ(read.rgba.size(), static_cast<std::size_t>(read.part_width * read.part_height * 4));
    for (int y = 0; y < read.part_height; ++y) {
      for (int x = 0; x < read.part_width; ++x) {
        const std::uint8_t* pixel = &read.rgba[static_cast<std::size_t>((y * read.part_width + x) * 4)];
        const std::uint32_t colour = Colour(x, y);
        // What the file has as transparent shows on white.
        const bool black = colour == 0xFF000000;
        const std::uint8_t level = black ? 0 : colour == 0xFF010101 ? 1 : 255;
        ASSERT_EQ(pixel[0], level) << x << "," << y;
        ASSERT_EQ(pixel[3], 255);
      }
    }
    const Packed corner = PackRgba(read.part_width, read.part_height, read.rgba);
    const Packed file = PackFile(path);
    ASSERT_TRUE(corner && file);
    EXPECT_EQ(*corner.image, *file.image);
  }
}

// A named format takes no other; the pixel limit holds before decoding.
TEST_F(PictureReadTest, RefusalsSayWhy) {
  const std::vector<vuvi::testing::NamedBytes> hungry = vuvi::testing::ResourceHungryBitmaps();
  const auto named = [&](const std::string& name) {
    for (const auto& file : hungry) {
      if (file.name == name) return file.bytes;
    }
    ADD_FAILURE() << "no crafted file " << name;
    return Bytes8{};
  };
  struct Case {
    const char* name;
    Bytes8 bytes;
    PictureFormat format;
    const char* says;
  };
  const Case cases[] = {
      {"png-as.bmp", Png(10, 10), PictureFormat::Bmp, "bitmap"},
      {"bmp-as.ico", Bmp(10, 10), PictureFormat::Ico, "not a valid icon"},
      {"huge.bmp", named("rle8-5750-square.bmp"), PictureFormat::Bmp, "the picture is too large: 5750 x 5750 pixels"},
      {"huge-by-content.bmp", named("rle8-5750-square.bmp"), PictureFormat::ByContent, "too large"},
      {"empty.png", {}, PictureFormat::ByContent, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureRead read = ReadPictureFile(Write(c.name, c.bytes), c.format);
    EXPECT_FALSE(read);
    EXPECT_NE(read.error.find(c.says), std::string::npos) << read.error;
    EXPECT_TRUE(read.rgba.empty());
  }
  const PictureRead missing = ReadPictureFile((dir_ / "missing.bmp").string(), PictureFormat::Bmp);
  EXPECT_NE(missing.error.find("cannot open"), std::string::npos) << missing.error;
}

}  // namespace
}  // namespace kwelo
