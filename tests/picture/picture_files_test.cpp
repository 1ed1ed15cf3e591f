// The library's picture entry points: a file and its bytes in memory come
// out alike, sizes are refused from the header whatever Qt's own allocation
// limit, and pixels in memory are checked before they are used.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <optional>
#include <string>
#include <vector>

#include "kwelo/picture.h"
#include "tests/picture/icon_builder.h"
#include "tests/support/png_builder.h"

namespace {

// The notes as the library words them.
std::vector<std::string> Texts(const std::vector<kwelo::PictureNote>& notes) {
  std::vector<std::string> texts;
  for (const kwelo::PictureNote& note : notes) texts.push_back(note.text);
  return texts;
}

std::vector<std::uint8_t> FileBytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray bytes = file.readAll();
  return {bytes.begin(), bytes.end()};
}

std::span<const std::uint8_t> Span(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// An 84 x 48 white PNG whose header then claims another size (check sum
// mended); with deep, of 16 bits a channel.
QByteArray PngClaiming(quint32 width, quint32 height, bool mend_check = true, bool deep = false) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImage white(84, 48, deep ? QImage::Format_RGBA64 : QImage::Format_RGB32);
  white.fill(Qt::white);
  white.save(&buffer, "PNG");
  vuvi::testing::ClaimSize(reinterpret_cast<unsigned char*>(png.data()), static_cast<std::size_t>(png.size()), width,
                           height, mend_check);
  return png;
}

kwelo::PictureOptions FittedAndDithered() {
  kwelo::PictureOptions options;
  options.fit = true;
  options.dither = kwelo::Dither::Atkinson;
  return options;
}

TEST(PackEncoded, ComesOutAsTheSameFileDoes) {
  const QDir corpus(VUVI_PICTURE_CORPUS);
  const QStringList names = corpus.entryList(QDir::Files);
  ASSERT_FALSE(names.isEmpty());
  for (const QString& name : names) {
    const std::string path = corpus.filePath(name).toStdString();
    const std::vector<std::uint8_t> bytes = FileBytes(QString::fromStdString(path));
    for (const kwelo::PictureOptions& options : {kwelo::PictureOptions{}, FittedAndDithered()}) {
      SCOPED_TRACE(path + (options.fit ? " fitted" : " cut"));
      const kwelo::Packed file = kwelo::PackFile(path, options);
      const kwelo::Packed memory = kwelo::PackEncoded(bytes, options, path);
      EXPECT_EQ(memory.image, file.image);
      EXPECT_EQ(memory.error, file.error);
      EXPECT_EQ(memory.notes, file.notes);
    }
  }
}

// The header decides, before any decoding, whatever limit the program has
// given Qt's readers (here none); the library leaves that limit alone.
TEST(PackEncoded, SizeIsCheckedFromTheHeader) {
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(0);
  struct Case {
    QByteArray png;
    std::string error;  // after "big.png: "
  };
  const Case cases[] = {
      {PngClaiming(4097, 4096), "the picture is too large: 4097 x 4096 pixels, of at most 16777216 (4096 x 4096)"},
      {PngClaiming(70000, 70000), "the picture is too large: 70000 x 70000 pixels"},
      // At the limit the decoding is tried, and fails on the missing rows.
      {PngClaiming(4096, 4096), "the PNG picture is damaged: "},
      {PngClaiming(84, 48, false), "not a valid PNG picture: "},
      // As many pixels as allowed at 16 bits a channel: read a row at a time,
      // so tried, and refused only for the rows missing.
      {PngClaiming(4096, 4096, true, true), "the PNG picture is damaged: "},
      {PngClaiming(2048, 4096, true, true), "the PNG picture is damaged: "},
  };
  for (const Case& c : cases) {
    const kwelo::Packed packed = kwelo::PackEncoded(Span(c.png), {}, "big.png");
    EXPECT_FALSE(packed);
    EXPECT_EQ(packed.error.rfind("big.png: " + c.error, 0), 0u) << packed.error;
    EXPECT_EQ(QImageReader::allocationLimit(), 0);
  }
  QImageReader::setAllocationLimit(limit);
}

// Every kind of PNG (depth, colour type, interlacing) lands on the LCD as
// the plain 8-bit file of the same picture does: cut, fitted pixel by pixel,
// and fitted with the greys blended for a threshold.
TEST(PackEncoded, EveryKindOfPngLandsAlike) {
  const auto picture = [](int x, int y) -> std::uint32_t {
    if (x >= 20 && x < 60 && y >= 10 && y < 50) return 0xFF000000;  // black
    if (x >= 100 && y >= 40) return 0xFF606060;                     // dark grey
    return (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;                   // a checkerboard
  };
  using vuvi::testing::PngSpec;
  const std::vector<std::uint8_t> plain = vuvi::testing::WritePng({168, 96, PNG_COLOR_TYPE_RGB, 8, false}, picture);
  kwelo::PictureOptions fitted, blended;
  fitted.fit = blended.fit = true;
  blended.threshold = 100;
  const PngSpec kinds[] = {
      {168, 96, PNG_COLOR_TYPE_RGB, 16, false},
      {168, 96, PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
      {168, 96, PNG_COLOR_TYPE_GRAY, 8, true},
      {168, 96, PNG_COLOR_TYPE_PALETTE, 8, true},
  };
  for (const kwelo::PictureOptions& options : {kwelo::PictureOptions{}, fitted, blended}) {
    const kwelo::Packed expected = kwelo::PackEncoded(plain, options, "p.png");
    ASSERT_TRUE(expected) << expected.error;
    for (const PngSpec& kind : kinds) {
      SCOPED_TRACE(std::to_string(kind.color_type) + "/" + std::to_string(kind.bit_depth) +
                   (kind.interlaced ? " interlaced" : "") + (options.fit ? " fitted" : " cut"));
      const kwelo::Packed packed = kwelo::PackEncoded(vuvi::testing::WritePng(kind, picture), options, "p.png");
      EXPECT_EQ(packed.image, expected.image) << packed.error;
      EXPECT_EQ(packed.notes, expected.notes);
    }
  }
  // Fitted pixel by pixel, exactly black stays; blended, the checkerboard
  // turns grey, which a threshold of 100 leaves white.
  const kwelo::Pixels sampled = kwelo::Unpack(*kwelo::PackEncoded(plain, fitted).image);
  const kwelo::Pixels grey = kwelo::Unpack(*kwelo::PackEncoded(plain, blended).image);
  EXPECT_TRUE(sampled[20 * 84 + 15]);  // inside the black square
  EXPECT_TRUE(grey[20 * 84 + 15]);
  EXPECT_FALSE(grey[2 * 84 + 2]);  // the checkerboard
}

// A JPEG cut at the LCD is decoded only as far as its top-left corner, and
// that corner is the whole picture's, pixel for pixel.
TEST(PackEncoded, AJpegCutIsTheCornerOfTheWholePicture) {
  QImage photo(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y) {
    for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x + y) % 256));
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(photo.save(&buffer, "JPEG", 90));
  const QImage whole = QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(whole.size(), photo.size());
  const std::span<const std::uint8_t> pixels(whole.constBits(), static_cast<std::size_t>(whole.sizeInBytes()));
  for (int threshold : {64, 128, 200}) {
    kwelo::PictureOptions options;
    options.threshold = threshold;
    const kwelo::Packed cut = kwelo::PackEncoded(Span(jpeg), options, "p.jpg");
    const kwelo::Packed expected = kwelo::PackRgba(whole.width(), whole.height(), pixels, options, "p.jpg");
    ASSERT_TRUE(cut) << cut.error;
    EXPECT_EQ(cut.image, expected.image) << threshold;
    EXPECT_EQ(cut.notes, expected.notes);
  }
}

std::vector<std::uint8_t> Rgba(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b, a});
  return pixels;
}

bool Black(const kwelo::DisplayImage& image, int x, int y) {
  return (image[static_cast<std::size_t>(y / 8 * kwelo::kLcdWidth + x)] >> (y % 8) & 1) != 0;
}

// An icon of a 16 x 16 black picture first, then a 48 x 48 one black on its
// left half only: fitted, the 48 x 48 one fills the LCD's height as it is;
// cut, the first is the picture, as the window's reader takes it.
TEST(PackEncoded, AFittedIconIsItsPictureThatSuitsTheLcd) {
  using vuvi::testing::BmpFields;
  const auto bitmap = [](int side, int black_columns) {
    BmpFields bmp;
    bmp.width = bmp.height = side;
    std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(side));
    for (auto& row : rows) {
      for (int x = 0; x < side; ++x) row.push_back(x < black_columns ? 0x000000 : 0xFFFFFF);
    }
    bmp.pixels = vuvi::testing::PackRows(rows, 24);
    const std::vector<std::vector<std::uint32_t>> opaque(static_cast<std::size_t>(side),
                                                         std::vector<std::uint32_t>(static_cast<std::size_t>(side), 0));
    return vuvi::testing::IconBitmapBytes(bmp, opaque);
  };
  const vuvi::testing::Bytes8 icon =
      vuvi::testing::BuildIcon({{bitmap(16, 16), 16, 16, 24}, {bitmap(48, 24), 48, 48, 24}});

  kwelo::PictureOptions fit;
  fit.fit = true;
  const kwelo::Packed fitted = kwelo::PackEncoded(icon, fit, "two.ico");
  ASSERT_TRUE(fitted) << fitted.error;
  // Centred: columns 18 to 65, the left 24 of them black.
  EXPECT_TRUE(Black(*fitted.image, 18, 24) && Black(*fitted.image, 41, 24));
  EXPECT_FALSE(Black(*fitted.image, 42, 24) || Black(*fitted.image, 65, 24) || Black(*fitted.image, 17, 24));
  ASSERT_FALSE(fitted.notes.empty());
  EXPECT_EQ(fitted.notes.front().text, "two.ico: 48 x 48 pixels, scaled to 48 x 48 and centred on white");

  const kwelo::Packed cut = kwelo::PackEncoded(icon, {}, "two.ico");
  ASSERT_TRUE(cut) << cut.error;
  EXPECT_TRUE(Black(*cut.image, 15, 15));
  EXPECT_FALSE(Black(*cut.image, 16, 15) || Black(*cut.image, 15, 16));
}

TEST(PackRgba, TransparencyShowsWhiteAndOpaqueBlackIsBlack) {
  std::vector<std::uint8_t> pixels = Rgba(84, 48, 0, 0, 0, 0);                      // black, but transparent
  for (int x = 0; x < 84; ++x) pixels[static_cast<std::size_t>(x) * 4 + 3] = 0xFF;  // the top row opaque
  const kwelo::Packed packed = kwelo::PackRgba(84, 48, pixels);
  ASSERT_TRUE(packed) << packed.error;
  EXPECT_TRUE(packed.notes.empty());
  for (std::size_t i = 0; i < packed.image->size(); ++i) ASSERT_EQ((*packed.image)[i], i < 84 ? 0x01 : 0x00) << i;
}

TEST(PackRgba, FittedAsTheCommandLineFitsIt) {
  const std::vector<std::uint8_t> black = Rgba(168, 96, 0, 0, 0, 0xFF);
  kwelo::PictureOptions options;
  options.fit = true;
  const kwelo::Packed packed = kwelo::PackRgba(168, 96, black, options, "chart");
  ASSERT_TRUE(packed) << packed.error;
  kwelo::DisplayImage all_black;
  all_black.fill(0xFF);
  EXPECT_EQ(*packed.image, all_black);
  EXPECT_EQ(Texts(packed.notes), std::vector<std::string>{"chart: 168 x 96 pixels, scaled to 84 x 48"});
}

TEST(PackRgba, BadArgumentsAreRefused) {
  const std::vector<std::uint8_t> one = Rgba(1, 1, 0, 0, 0, 0xFF);
  kwelo::PictureOptions high, low, both;
  high.threshold = 256;  // one above the range the front ends take too
  low.threshold = -1;
  both.threshold = 128;
  both.dither = kwelo::Dither::Ordered;
  struct Case {
    int width;
    int height;
    std::size_t bytes;
    kwelo::PictureOptions options;
    std::string error;
  };
  const Case cases[] = {
      {0, 1, 0, {}, "px: a picture of 0 x 1 pixels has none to show"},
      {1, -1, 4, {}, "px: a picture of 1 x -1 pixels has none to show"},
      {5000, 5000, 4, {}, "px: the picture is too large: 5000 x 5000 pixels"},
      {2, 1, 4, {}, "px: 4 bytes for 2 x 1 pixels, which take 8"},
      {1, 1, 3, {}, "px: 3 bytes for 1 x 1 pixels, which take 4"},
      {1, 1, 4, high, "px: the threshold must be from 0 to 255, not 256"},
      {1, 1, 4, low, "px: the threshold must be from 0 to 255, not -1"},
      {1, 1, 4, both, "px: a threshold and a dither method: give one of them"},
  };
  for (const Case& c : cases) {
    const kwelo::Packed packed =
        kwelo::PackRgba(c.width, c.height, std::span(one).first(std::min(c.bytes, one.size())), c.options, "px");
    EXPECT_FALSE(packed);
    EXPECT_EQ(packed.error.rfind(c.error, 0), 0u) << packed.error;
  }
  EXPECT_TRUE(kwelo::PackRgba(1, 1, one, {}, "px"));
}

// Where only exactly black is black, dark greys that stay white are worth a
// hint, once they are most of what is dark.
TEST(PackRgba, DarkPixelsThatAreNotBlackAreHinted) {
  struct Case {
    const char* name;
    int black;  // pixels, at the top left
    int grey;   // pixels after them
    std::uint8_t level;
    std::optional<int> threshold;
    std::vector<std::string> notes;
  };
  const std::string hint =
      "px: 75% of the dark pixels are not exactly black and stay white; "
      "try a threshold of 128 or Floyd-Steinberg dithering";
  const Case cases[] = {
      {"most dark pixels grey", 10, 30, 0x10, {}, {hint}},
      {"half of them grey", 20, 20, 0x10, {}, {}},
      {"light greys are no dark pixels", 10, 30, 0xC0, {}, {}},
      {"a threshold reads the greys", 10, 30, 0x10, 128, {}},
      {"nothing black at all",
       0,
       30,
       0x10,
       {},
       {"px: the LCD stays all white although the picture is not: no pixel is exactly black; "
        "try a threshold of 128 or Floyd-Steinberg dithering"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> pixels = Rgba(84, 48, 0xFF, 0xFF, 0xFF, 0xFF);
    for (int i = 0; i < c.black + c.grey; ++i) {
      const std::uint8_t level = i < c.black ? 0 : c.level;
      for (int channel = 0; channel < 3; ++channel) pixels[static_cast<std::size_t>(i) * 4 + channel] = level;
    }
    kwelo::PictureOptions options;
    options.threshold = c.threshold;
    const kwelo::Packed packed = kwelo::PackRgba(84, 48, pixels, options, "px");
    ASSERT_TRUE(packed) << packed.error;
    EXPECT_EQ(Texts(packed.notes), c.notes);
  }
}

}  // namespace
