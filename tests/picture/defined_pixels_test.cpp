// No picture packs from memory nobody wrote, whatever its format, its damage
// and the options: every seed picture, past finding and hostile picture, one
// picture in each format Qt writes here, and damaged copies of them (cut
// short, a header byte changed) are packed under two malloc fills (glibc's
// M_PERTURB; the test runs without glibc's thread cache, whose recycled
// blocks keep what they held) and must come out the same or be refused
// alike. The icon reader the window shows icons with is held to the same.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <string>
#include <vector>

#include "kwelo/picture.h"
#include "picture/bitmap_image.h"
#include "picture/icon_decoder.h"
#include "tests/picture/icon_builder.h"

namespace {

using vuvi::testing::Bytes8;
using vuvi::testing::NamedBytes;

// glibc fills a new block with the complement of the value set: 0x00, which
// is black, transparent or colour index 0, and 0xAA, which is none of them.
constexpr int kFills[] = {0xFF, 0x55};

void FillNewBlocks(int perturb) {
  mallopt(M_PERTURB, perturb);
}

std::vector<NamedBytes> FilesIn(const QString& folder) {
  std::vector<NamedBytes> files;
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files)) {
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = file.readAll();
    files.push_back({name.toStdString(), Bytes8(bytes.begin(), bytes.end())});
  }
  return files;
}

// One picture of greys, colours and transparency in every format Qt can
// write here: the plugins installed decide which.
std::vector<NamedBytes> WrittenByQt() {
  QImage drawn(20, 12, QImage::Format_ARGB32);
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) drawn.setPixel(x, y, qRgba(x * 12, y * 20, (x * y) % 256, x < 3 ? 0 : 255));
  }
  std::vector<NamedBytes> files;
  for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    const bool mono = format == "xbm" || format == "wbmp" || format == "pbm";
    if (!writer.write(mono ? drawn.convertToFormat(QImage::Format_Mono) : drawn)) continue;
    files.push_back({"written." + format.toStdString(), Bytes8(bytes.begin(), bytes.end())});
  }
  return files;
}

// Qt reads TGA files (with the image format plugins) but writes none.
std::vector<NamedBytes> Targa() {
  const auto header = [](std::uint8_t type, std::uint8_t bits) {
    return Bytes8{0, 0, type, 0, 0, 0, 0, 0,    0,
                  0, 0, 0,    4, 0, 3, 0, bits, static_cast<std::uint8_t>(0x20 | (bits == 32 ? 8 : 0))};
  };
  Bytes8 plain = header(2, 24);
  for (int i = 0; i < 12; ++i) plain.insert(plain.end(), {static_cast<std::uint8_t>(i * 20), 0x80, 0x10});
  Bytes8 rle = header(10, 32);
  for (int row = 0; row < 3; ++row)
    rle.insert(rle.end(), {0x83, 0x10, 0x20, static_cast<std::uint8_t>(row * 100), 0xFF});
  return {{"plain.tga", plain}, {"rle.tga", rle}};
}

// Cut short here and there, and each of the first bytes (where headers
// are) changed: the damage decoders get wrong.
std::vector<Bytes8> Damaged(const Bytes8& file) {
  std::vector<Bytes8> copies;
  for (int eighth = 1; eighth < 8; ++eighth) copies.emplace_back(file.begin(), file.begin() + file.size() * eighth / 8);
  if (!file.empty()) copies.emplace_back(file.begin(), file.end() - 1);
  for (std::size_t at = 0; at < std::min<std::size_t>(file.size(), 64); ++at) {
    for (const std::uint8_t value :
         {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(file[at] ^ 0x80)}) {
      if (value == file[at]) continue;
      copies.push_back(file);
      copies.back()[at] = value;
    }
  }
  return copies;
}

kwelo::PictureOptions Options(bool fit, std::optional<int> threshold, std::optional<kwelo::Dither> dither,
                              bool invert = false) {
  kwelo::PictureOptions options;
  options.fit = fit;
  options.threshold = threshold;
  options.dither = dither;
  options.invert = invert;
  return options;
}

// Every rule, cut and fitted; exact black tells black from anything else,
// a dither any grey from another, which transparency shown on white needs.
const std::vector<kwelo::PictureOptions> kEveryRule = {
    Options(false, {}, {}),
    Options(false, 128, {}, true),
    Options(false, {}, kwelo::Dither::Ordered),
    Options(true, {}, {}),
    Options(true, 100, {}),
    Options(true, {}, kwelo::Dither::FloydSteinberg),
    Options(true, {}, kwelo::Dither::Atkinson, true),
    Options(true, {}, kwelo::Dither::Ordered),
};
const std::vector<kwelo::PictureOptions> kForDamage = {
    Options(false, {}, {}),
    Options(false, {}, kwelo::Dither::Atkinson),
    Options(true, {}, {}),
    Options(true, {}, kwelo::Dither::FloydSteinberg),
};

std::string Describe(const kwelo::PictureOptions& options) {
  std::string text = options.fit ? "--fit" : "cut";
  if (options.threshold) text += " --threshold " + std::to_string(*options.threshold);
  if (options.dither) text += " --dither " + std::string(kwelo::DitherName(*options.dither));
  if (options.invert) text += " --invert";
  return text;
}

struct Checker {
  std::vector<std::string> failures;
  long packed = 0;

  void Pack(const std::string& name, const Bytes8& bytes, const std::vector<kwelo::PictureOptions>& rules) {
    for (const kwelo::PictureOptions& options : rules) {
      std::optional<kwelo::Packed> first;
      for (int fill : kFills) {
        FillNewBlocks(fill);
        kwelo::Packed packed_now = kwelo::PackEncoded(bytes, options, "picture");
        FillNewBlocks(0);
        ++packed;
        if (!first) {
          first = std::move(packed_now);
        } else if (packed_now.image != first->image || packed_now.error != first->error) {
          failures.push_back(name + ", " + Describe(options) + ": " + (first->error.empty() ? "packed" : first->error) +
                             " | " + (packed_now.error.empty() ? "packed" : packed_now.error));
        }
      }
    }
    if (vuvi::picture::LooksLikeIcon(bytes)) ReadIcon(name, bytes);
  }

  void ReadIcon(const std::string& name, const Bytes8& bytes) {
    QByteArray copy(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    std::optional<vuvi::picture::BitmapImage> first;
    for (int fill : kFills) {
      QBuffer buffer(&copy);
      buffer.open(QIODevice::ReadOnly);
      FillNewBlocks(fill);
      vuvi::picture::BitmapImage read = vuvi::picture::ReadIconImage(buffer);
      FillNewBlocks(0);
      if (!first) {
        first = std::move(read);
      } else if (read.image != first->image || read.error != first->error) {
        failures.push_back(name + ", the window's icon reader: " + read.error);
      }
    }
  }

  void Check(const std::vector<NamedBytes>& files, bool damage) {
    for (const auto& [name, bytes] : files) {
      Pack(name, bytes, kEveryRule);
      if (!damage) continue;
      const std::vector<Bytes8> copies = Damaged(bytes);
      for (std::size_t i = 0; i < copies.size(); ++i)
        Pack(name + " damaged #" + std::to_string(i), copies[i], kForDamage);
    }
  }

  std::string Report() const {
    std::string text =
        std::to_string(failures.size()) + " of " + std::to_string(packed) + " packs depended on what memory held:\n";
    for (std::size_t i = 0; i < std::min<std::size_t>(failures.size(), 20); ++i) text += "  " + failures[i] + "\n";
    return text;
  }
};

// Without this the test proves nothing: new blocks, small and large, must
// show the fill.
TEST(DefinedPixels, NewPicturesShowTheFill) {
  for (const QSize size : {QSize(8, 8), QSize(2000, 2000)}) {
    FillNewBlocks(0x55);
    QImage fresh(size, QImage::Format_RGB32);
    FillNewBlocks(0);
    ASSERT_FALSE(fresh.isNull());
    const auto* last_row = reinterpret_cast<const std::uint32_t*>(fresh.constScanLine(size.height() - 1));
    EXPECT_EQ(last_row[size.width() - 1], 0xAAAAAAAAu)
        << size.width() << " x " << size.height() << ": run with GLIBC_TUNABLES=glibc.malloc.tcache_count=0";
  }
}

TEST(DefinedPixels, SeedAndWrittenPicturesAndTheirDamage) {
  Checker checker;
  checker.Check(FilesIn(VUVI_PICTURE_CORPUS), true);
  checker.Check(WrittenByQt(), true);
  checker.Check(Targa(), true);
  EXPECT_TRUE(checker.failures.empty()) << checker.Report();
}

TEST(DefinedPixels, PastFindingsAndHostilePictures) {
  Checker checker;
  checker.Check(FilesIn(VUVI_PICTURE_REGRESSIONS), false);
  checker.Check(vuvi::testing::UndefinedPixelBitmaps(), false);
  checker.Check(vuvi::testing::HostileIcons(), true);
  EXPECT_TRUE(checker.failures.empty()) << checker.Report();
}

}  // namespace

int main(int argc, char** argv) {
  // Large blocks from the heap too, where the fill reaches them, rather
  // than from fresh mappings, which are always zeros.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // ctest lists the cases by running this without the test's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
