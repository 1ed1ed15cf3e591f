// `pack` and the picture loading it shares with `image`: which files are
// taken, how a picture is framed, inverted and made black and white, and
// how the display image is printed.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <csignal>
#include <fstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/exit_status.h"
#include "kwelo/picture.h"
#include "tests/cli/bitmap_fixtures.h"
#include "tests/cli/run_in_process.h"
#include "tests/support/bmp_builder.h"
#include "tests/support/png_builder.h"

namespace vuvi::cli {
namespace {

using testing::BitmapFixtures;
using testing::CliRun;
using testing::RunCli;
using testing::WhiteWithBlack;

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Every "XX" or "0xXX" of a text, in order.
std::vector<std::uint8_t> HexValues(const std::string& text, const QString& pattern) {
  std::vector<std::uint8_t> values;
  QRegularExpression re(pattern);
  auto it = re.globalMatch(QString::fromStdString(text));
  while (it.hasNext()) values.push_back(static_cast<std::uint8_t>(it.next().captured(1).toUInt(nullptr, 16)));
  return values;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "output must end with a newline";
  return lines;
}

// A PNG file whose header then claims another size, its check sum mended.
QByteArray PngClaiming(QByteArray png, quint32 width, quint32 height) {
  testing::ClaimSize(reinterpret_cast<unsigned char*>(png.data()), static_cast<std::size_t>(png.size()), width,
                     height);
  return png;
}

QByteArray Encoded(const QImage& image, const char* format, int quality = -1, bool progressive = false) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.setProgressiveScanWrite(progressive);
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return bytes;
}

// An RLE8 bitmap whose stream is only its end mark.
QByteArray RleEndOnly(int width, int height) {
  testing::BmpFields bmp;
  bmp.width = width;
  bmp.height = height;
  bmp.bits = 8;
  bmp.compression = 1;
  bmp.palette = {0xFFFFFF};
  bmp.pixels = {0, 1};
  const testing::Bytes8 bytes = testing::BuildBmp(bmp);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

class PackTest : public ::testing::Test {
 protected:
  BitmapFixtures files;

  // stderr must say exactly `notes`: each line "vuvictl: PATH: " and one of them.
  std::vector<std::uint8_t> PackBin(const std::string& path, QStringList extra = {},
                                    std::vector<std::string> notes = {}) {
    const auto run = RunCli(QStringList{"pack", QString::fromStdString(path), "--format", "bin"} + extra);
    EXPECT_EQ(run.status, kExitAccepted) << run.err;
    std::string expected;
    for (const auto& note : notes) expected += "vuvictl: " + path + ": " + note + "\n";
    EXPECT_EQ(run.err, expected);
    return Bytes(run.out);
  }
};

TEST_F(PackTest, OneBitPictureInEveryFormat) {
  // Palette index 0 is white here; black at the corners of the bank layout.
  const auto path =
      files.SaveWithQt("mono.bmp", WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}, {83, 47}, {0, 8}, {10, 3}}));
  std::vector<std::uint8_t> expected(504, 0);
  expected[0] = 0x01;
  expected[503] = 0x80;
  expected[84] = 0x01;
  expected[10] = 0x08;

  const auto bin = PackBin(path);
  EXPECT_EQ(bin, expected);

  const auto hex = RunCli({"pack", QString::fromStdString(path)});  // hex is the default
  const auto hex_lines = Lines(hex.out);
  ASSERT_EQ(hex_lines.size(), 6u);
  for (const auto& line : hex_lines) {
    EXPECT_EQ(line.size(), 84u * 3 - 1);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{2}( [0-9A-F]{2}){83}$").match(QString::fromStdString(line)).hasMatch())
        << line;
  }
  EXPECT_EQ(HexValues(hex.out, "([0-9A-F]{2})"), expected);

  const auto c = RunCli({"pack", QString::fromStdString(path), "--format", "c"});
  EXPECT_NE(c.out.find("const unsigned char display_image[504] = {\n"), std::string::npos);
  EXPECT_EQ(c.out.substr(c.out.size() - 3), "};\n");
  EXPECT_EQ(HexValues(c.out, "0x([0-9a-f]{2})"), expected);
  // Between the braces, comments aside: 504 values and exactly 503 commas
  // between them, none after the last.
  QString body = QString::fromStdString(c.out);
  body = body.mid(body.indexOf('{') + 1);
  body.truncate(body.lastIndexOf(QStringLiteral("};")));
  body.remove(QRegularExpression("/\\*.*?\\*/"));
  EXPECT_EQ(body.count(','), 503);
  EXPECT_TRUE(QRegularExpression("^\\s*0x[0-9a-f]{2}(\\s*,\\s*0x[0-9a-f]{2}){503}\\s*$").match(body).hasMatch())
      << body.toStdString();

  const auto ascii = RunCli({"pack", QString::fromStdString(path), "--format", "ascii"});
  const auto rows = Lines(ascii.out);
  ASSERT_EQ(rows.size(), 48u);
  std::string black;
  for (int y = 0; y < 48; ++y) {
    ASSERT_EQ(rows[y].size(), 84u);
    for (int x = 0; x < 84; ++x) {
      ASSERT_TRUE(rows[y][x] == '#' || rows[y][x] == '.');
      if (rows[y][x] == '#') black += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  }
  EXPECT_EQ(black, "(0,0)(10,3)(0,8)(83,47)");
}

// The C format as a C compiler reads it, where the system has one.
TEST_F(PackTest, CFormatCompiles) {
  const QString compiler = QStandardPaths::findExecutable("cc");
  if (compiler.isEmpty()) GTEST_SKIP() << "no C compiler";
  const auto path = files.SaveWithQt("corners.bmp", WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}, {83, 47}}));
  const auto c = RunCli({"pack", QString::fromStdString(path), "--format", "c"});
  ASSERT_EQ(c.status, kExitAccepted);
  const std::string program =
      c.out +
      "#include <stdio.h>\n"
      "int main(void) {\n"
      "  for (unsigned i = 0; i < sizeof display_image; ++i) printf(\"%02x\", display_image[i]);\n"
      "  return 0;\n"
      "}\n";
  const std::string source = files.SaveBytes("image.c", QByteArray::fromStdString(program));
  const std::string binary = files.Path("image");
  QProcess cc;
  cc.start(compiler,
           {"-std=c99", "-Wall", "-Werror", "-o", QString::fromStdString(binary), QString::fromStdString(source)});
  ASSERT_TRUE(cc.waitForFinished(60'000));
  ASSERT_EQ(cc.exitCode(), 0) << cc.readAllStandardError().toStdString();
  QProcess run;
  run.start(QString::fromStdString(binary));
  ASSERT_TRUE(run.waitForFinished(10'000));
  EXPECT_EQ(run.readAllStandardOutput().toStdString(), "01" + std::string(1004, '0') + "80");
}

TEST_F(PackTest, TwentyFourBitSmallPictureOnlyPureBlackCounts) {
  // 42 x 24: the rest of the LCD reads white. (1,0) is almost black.
  QImage image = WhiteWithBlack(42, 24, QImage::Format_RGB888, {{41, 23}});
  image.setPixel(1, 0, qRgb(1, 1, 1));
  image.setPixel(2, 0, qRgb(0, 0, 40));
  const auto path = files.SaveWithQt("rgb24.bmp", image);

  std::vector<std::uint8_t> expected(504, 0);
  expected[2 * 84 + 41] = 0x80;
  const std::string padded = "42 x 24 pixels, padded with white to 84 x 48 from the top left";
  // Two of the three dark pixels stay white, which is worth a hint.
  EXPECT_EQ(PackBin(path, {},
                    {padded, "66% of the dark pixels are not exactly black and stay white; "
                             "try --threshold 128 or --dither floyd-steinberg"}),
            expected);

  // Luminance of (1,1,1) is 1, of (0,0,40) 4.56: below 5, both black.
  expected[1] = 0x01;
  expected[2] = 0x01;
  EXPECT_EQ(PackBin(path, {"--threshold", "5"}, {padded}), expected);
  expected[2] = 0x00;
  EXPECT_EQ(PackBin(path, {"--threshold", "4"}, {padded}), expected);
}

TEST_F(PackTest, ThirtyTwoBitPicturesIgnoreAlphaAndClipToTheLcd) {
  // 100 x 60: (90, 50) lies beyond the LCD. Transparent black stays black,
  // transparent white stays white.
  QImage image(100, 60, QImage::Format_ARGB32);
  image.fill(qRgba(255, 255, 255, 0));
  image.setPixel(5, 5, qRgba(0, 0, 0, 0));
  image.setPixel(83, 0, qRgba(0, 0, 0, 255));
  image.setPixel(90, 50, qRgba(0, 0, 0, 255));
  std::vector<std::uint8_t> expected(504, 0);
  expected[5] = 0x20;
  expected[83] = 0x01;
  for (bool alpha_mask : {false, true}) {
    const auto path = files.Save32Bit(alpha_mask ? "argb32.bmp" : "rgb32.bmp", image, alpha_mask);
    EXPECT_EQ(PackBin(path, {}, {"100 x 60 pixels, cut to 84 x 48 from the top left (--fit scales it instead)"}),
              expected)
        << path;
  }
}

TEST_F(PackTest, AllBlackAndThresholdEnds) {
  QImage black(84, 48, QImage::Format_RGB888);
  black.fill(qRgb(0, 0, 0));
  const auto path = files.SaveWithQt("black.bmp", black);
  EXPECT_EQ(PackBin(path), std::vector<std::uint8_t>(504, 0xFF));
  // Nothing is below luminance 0, not even black; the LCD staying white is said.
  EXPECT_EQ(PackBin(path, {"--threshold", "0"},
                    {"the LCD stays all white although the picture is not: no pixel is darker than --threshold 0; "
                     "try a higher --threshold or --dither floyd-steinberg"}),
            std::vector<std::uint8_t>(504, 0x00));
}

// A 1-bit bitmap that declares one palette entry (black) and still uses
// index 1: the missing entry reads as white, without a warning per pixel.
TEST_F(PackTest, MissingPaletteEntriesAreWhite) {
  constexpr int kWidth = 16, kHeight = 2;
  QByteArray rows;                     // bottom-up, 4 bytes a row; every bit 1 except the black ones
  rows.append("\xEF\xFF\x00\x00", 4);  // row 1: (3, 1) is index 0
  rows.append("\x7F\xFF\x00\x00", 4);  // row 0: (0, 0) is index 0
  QByteArray bytes("BM");
  auto le = [&bytes](quint32 value, int size) {
    for (int i = 0; i < size; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const quint32 offset = 14 + 40 + 4;
  le(offset + static_cast<quint32>(rows.size()), 4);
  le(0, 4);
  le(offset, 4);
  for (quint32 value : {40u, quint32{kWidth}, quint32{kHeight}}) le(value, 4);
  le(1, 2);                                                                                          // planes
  le(1, 2);                                                                                          // bits per pixel
  for (quint32 value : {0u, static_cast<quint32>(rows.size()), 2835u, 2835u, 1u, 0u}) le(value, 4);  // 1 colour used
  le(0, 4);  // the one palette entry: black
  const auto path = files.SaveBytes("short-palette.bmp", bytes + rows);

  static int warnings = 0;
  warnings = 0;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) { ++warnings; });
  const auto packed = PackBin(path, {}, {"16 x 2 pixels, padded with white to 84 x 48 from the top left"});
  qInstallMessageHandler(previous);
  std::vector<std::uint8_t> expected(504, 0);
  expected[0] = 0x01;
  expected[3] = 0x02;
  EXPECT_EQ(packed, expected);
  EXPECT_EQ(warnings, 0);
}

// A pipe that gives more than any picture allowed is refused once that much
// has come, rather than read to its end.
TEST_F(PackTest, EndlessInputIsRefused) {
  const auto run = RunCli({"pack", "/dev/zero"});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err, "vuvictl: /dev/zero: more than 128 MB, too large for a picture\n");
}

TEST(Luminance, ThresholdIsStrictlyBelow) {
  struct Case {
    QRgb color;
    int threshold;
    bool black;
  };
  const Case cases[] = {
      {qRgb(100, 100, 100), 100, false},                                     // grey 100 has luminance exactly 100
      {qRgb(100, 100, 100), 101, true},  {qRgb(255, 0, 0), 76, false},       // pure red: 76.245
      {qRgb(255, 0, 0), 77, true},       {qRgb(0, 255, 0), 149, false},      // pure green: 149.685
      {qRgb(0, 255, 0), 150, true},      {qRgb(0, 0, 255), 29, false},       // pure blue: 29.07
      {qRgb(0, 0, 255), 30, true},       {qRgb(255, 255, 255), 255, false},  // white is never black
      {qRgb(254, 255, 255), 255, true},  {qRgb(0, 0, 0), 0, false},         {qRgb(0, 0, 0), 1, true},
  };
  for (const Case& c : cases) {
    const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(qRed(c.color)),
                                   static_cast<std::uint8_t>(qGreen(c.color)),
                                   static_cast<std::uint8_t>(qBlue(c.color)), 0xFF};
    kwelo::PictureOptions options;
    options.threshold = c.threshold;
    const kwelo::Packed lcd = kwelo::PackRgba(1, 1, pixel, options);
    ASSERT_TRUE(lcd) << lcd.error;
    EXPECT_EQ((*lcd.image)[0] == 1, c.black) << std::hex << c.color << std::dec << " below " << c.threshold;
  }
}

// A GIF, which Qt reads but cannot write: each pixel coded on its own after
// a clear code, so the codes stay 3 bits wide. Four colours at most.
QByteArray Gif(const QImage& image, const QList<QRgb>& palette) {
  QByteArray gif("GIF89a");
  auto le16 = [&gif](int value) { gif.append(char(value & 0xFF)).append(char(value >> 8)); };
  le16(image.width());
  le16(image.height());
  gif.append(char(0x91)).append('\0').append('\0');  // a table of 4 colours
  for (int i = 0; i < 4; ++i) {
    const QRgb c = palette.value(i);
    gif.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
  }
  gif.append(',');
  le16(0);
  le16(0);
  le16(image.width());
  le16(image.height());
  gif.append('\0').append('\2');  // no local table; minimum code size 2
  QByteArray data;
  quint32 bits = 0;
  int count = 0;
  auto code = [&](int value) {
    bits |= quint32(value) << count;
    count += 3;
    while (count >= 8) {
      data.append(char(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      code(4);  // clear
      code(static_cast<int>(palette.indexOf(image.pixel(x, y) | 0xFF000000)));
    }
  }
  code(5);  // end
  if (count > 0) data.append(char(bits & 0xFF));
  for (qsizetype at = 0; at < data.size(); at += 255) {
    const QByteArray block = data.mid(at, 255);
    gif.append(char(block.size())).append(block);
  }
  gif.append('\0').append(';');
  return gif;
}

// Whatever the format, the same picture packs the same. JPEG blurs its
// edges, so all of them go through a threshold.
TEST_F(PackTest, EveryFormatQtReadsPacksTheSame) {
  const QImage picture = WhiteWithBlack(84, 48, QImage::Format_RGB32, {{0, 0}, {83, 47}, {10, 3}, {40, 20}});
  std::vector<std::uint8_t> expected(504, 0);
  expected[0] = 0x01;
  expected[503] = 0x80;
  expected[10] = 0x08;
  expected[2 * 84 + 40] = 0x10;
  QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  QImage mono = picture.convertToFormat(QImage::Format_Mono);
  const std::vector<std::string> paths = {
      files.SaveWithQt("picture.png", picture, "PNG"),
      files.SaveWithQt("picture.jpg", picture, "JPEG"),
      files.SaveWithQt("picture.ppm", picture, "PPM"),
      files.SaveWithQt("picture.pgm", grey, "PGM"),
      files.SaveWithQt("picture.pbm", mono, "PBM"),
      files.SaveWithQt("picture.ico", picture, "ICO"),
      files.SaveWithQt("picture.xpm", picture, "XPM"),
      files.SaveBytes("picture.gif", Gif(picture, {qRgb(255, 255, 255), qRgb(0, 0, 0)})),
      // Through the image format plugins (qt6-image-formats-plugins).
      files.SaveBytes("picture.tiff", Encoded(picture, "TIFF")),
      files.SaveBytes("picture.webp", Encoded(picture, "WEBP", 100)),
      // The content decides, not the name.
      files.SaveWithQt("png-named.bmp", picture, "PNG"),
      files.SaveWithQt("bitmap-named.ico", picture, "BMP"),
  };
  for (const auto& path : paths) EXPECT_EQ(PackBin(path, {"--threshold", "128"}), expected) << path;
}

TEST_F(PackTest, TransparencyShowsTheLcdsWhite) {
  QImage picture(84, 48, QImage::Format_ARGB32);
  picture.fill(qRgba(0, 0, 0, 0));  // transparent black
  picture.setPixel(5, 0, qRgba(0, 0, 0, 255));
  std::vector<std::uint8_t> expected(504, 0);
  expected[5] = 0x01;
  EXPECT_EQ(PackBin(files.SaveWithQt("transparent.png", picture, "PNG")), expected);
}

// '#' for the black pixels of the LCD, as --format ascii shows them.
std::vector<std::string> Ascii(const CliRun& run) {
  EXPECT_EQ(run.status, kExitAccepted) << run.err;
  return Lines(run.out);
}

std::vector<std::string> WhiteLcd() {
  return std::vector<std::string>(48, std::string(84, '.'));
}

void Fill(std::vector<std::string>& lcd, QRect area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) lcd[y][x] = '#';
  }
}

// With --fit a picture is scaled as it is decoded (PNG and BMP a row at a
// time, a baseline JPEG at 1/8 of its size), so it may have more pixels than
// one held whole: cut, from standard input, or a progressive JPEG.
TEST_F(PackTest, FittedPicturesMayHaveMorePixelsThanHeldOnes) {
  // 5000 x 4000, over the 4096 x 4096 held whole: white, a black block in
  // its middle fifth.
  QImage mono(5000, 4000, QImage::Format_Mono);
  mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  mono.fill(0);
  for (int y = 1600; y < 2400; ++y) {
    for (int x = 2000; x < 3000; ++x) mono.setPixel(x, y, 1);
  }
  const QImage grey = mono.convertToFormat(QImage::Format_Grayscale8);
  const std::string note = "5000 x 4000 pixels, scaled to 60 x 48 and centred on white";
  const std::string held = "the picture is too large: 5000 x 4000 pixels, of at most 16777216 (4096 x 4096)";
  const std::string fit_takes = "fitted, it takes one of up to 268435456 (16384 x 16384)";
  struct Case {
    std::string path;
    std::string cut;  // after the held cap's refusal
    std::string fit;  // the refusal with --fit; empty: it packs
  };
  const Case cases[] = {
      {files.SaveBytes("large.png", Encoded(mono, "PNG")), "; " + fit_takes, ""},
      {files.SaveBytes("large.bmp", Encoded(mono, "BMP")), "; " + fit_takes, ""},
      {files.SaveBytes("large.jpg", Encoded(grey, "JPEG", 90)), "; " + fit_takes, ""},
      {files.SaveBytes("large-progressive.jpg", Encoded(grey, "JPEG", 90, true)), "",
       held + "; a progressive JPEG is held whole while it is decoded, even fitted"},
      // Two bytes of RLE stand for all its pixels, which would take their time.
      {files.SaveBytes("large-rle.bmp", RleEndOnly(5000, 4000)), "", held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto cut = RunCli({"pack", QString::fromStdString(c.path), "--format", "bin"});
    EXPECT_EQ(cut.status, kExitUsage);
    EXPECT_EQ(cut.err, "vuvictl: " + c.path + ": " + held + c.cut + "\n");
    const auto fitted =
        RunCli({"pack", QString::fromStdString(c.path), "--fit", "--threshold", "128", "--format", "ascii"});
    if (!c.fit.empty()) {
      EXPECT_EQ(fitted.status, kExitUsage);
      EXPECT_EQ(fitted.err, "vuvictl: " + c.path + ": " + c.fit + "\n");
      continue;
    }
    EXPECT_EQ(fitted.err, "vuvictl: " + c.path + ": " + note + "\n");
    // The block lands in the middle of the picture, at columns 24 to 35 of
    // its 60 and rows 19 to 28, the picture 12 columns in.
    auto expected = WhiteLcd();
    Fill(expected, {36, 19, 12, 10});
    EXPECT_EQ(Ascii(fitted), expected);
  }

  // Beyond the cap of fitted pictures, in pixels or on a side.
  QByteArray png = Encoded(WhiteWithBlack(84, 48, QImage::Format_RGB32, {}), "PNG");
  const std::pair<QByteArray, std::string> beyond[] = {
      {PngClaiming(png, 17000, 16000),
       "the picture is too large: 17000 x 16000 pixels, of at most 268435456 (16384 x 16384)"},
      {PngClaiming(png, 70000, 10), "the picture is too large: 70000 x 10 pixels, of at most 65535 on a side"},
  };
  for (const auto& [bytes, refusal] : beyond) {
    const std::string path = files.SaveBytes("beyond.png", bytes);
    const auto run = RunCli({"pack", QString::fromStdString(path), "--fit"});
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_EQ(run.err, "vuvictl: " + path + ": " + refusal + "\n");
  }

  // Standard input is read whole before it is decoded: it keeps the cap.
  QProcess piped;
  piped.start(VUVICTL_PATH, {"pack", "-", "--fit", "--format", "bin"});
  ASSERT_TRUE(piped.waitForStarted());
  QFile large(QString::fromStdString(cases[0].path));
  ASSERT_TRUE(large.open(QIODevice::ReadOnly));
  piped.write(large.readAll());
  piped.closeWriteChannel();
  ASSERT_TRUE(piped.waitForFinished(60'000));
  EXPECT_EQ(piped.exitCode(), kExitUsage);
  EXPECT_EQ(piped.readAllStandardError().toStdString(),
            "vuvictl: standard input: " + held + "; fitted from a file, it takes one of up to 268435456 (16384 x 16384)\n");
}

// A photo shows as its camera held it (the orientation in its EXIF data),
// cut or fitted. The picture as stored: 32 x 16, white, black at columns 8
// to 15 of rows 0 to 7 (one whole block of the JPEG's).
TEST_F(PackTest, JpegsAreTurnedAsTheirCameraAsked) {
  QImage stored(32, 16, QImage::Format_Grayscale8);
  stored.fill(255);
  for (int y = 0; y < 8; ++y) {
    for (int x = 8; x < 16; ++x) stored.setPixel(x, y, 0);
  }
  const QByteArray jpeg = Encoded(stored, "JPEG", 100);
  // An APP1 segment with one TIFF entry: orientation (0x0112), a short.
  const auto with_orientation = [&jpeg](int orientation) {
    const QByteArray exif = QByteArray("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24) +
                            char(orientation) + QByteArray(7, '\0');
    const int length = static_cast<int>(exif.size()) + 2;
    return jpeg.left(2) + QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + exif + jpeg.mid(2);
  };
  struct Case {
    int orientation;
    QRect block;    // where it shows, in the picture turned
    QPoint fitted;  // a pixel of it on the LCD when fitted
  };
  // Fitted, 32 x 16 becomes 84 x 42 from row 3, 16 x 32 becomes 24 x 48 from column 30.
  const Case cases[] = {
      {1, {8, 0, 8, 8}, {31, 13}},   // as stored
      {2, {16, 0, 8, 8}, {52, 13}},  // mirrored
      {3, {16, 8, 8, 8}, {52, 34}},  // turned half round
      {4, {8, 8, 8, 8}, {31, 34}},   // flipped
      {5, {0, 8, 8, 8}, {36, 18}},   // mirrored and turned a quarter left
      {6, {8, 8, 8, 8}, {47, 18}},   // turned a quarter right
      {7, {8, 16, 8, 8}, {47, 30}},  // mirrored and turned a quarter right
      {8, {0, 16, 8, 8}, {36, 30}},  // turned a quarter left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string path = files.SaveBytes("turned.jpg", with_orientation(c.orientation));
    auto expected = WhiteLcd();
    Fill(expected, c.block);
    const auto cut = RunCli({"pack", QString::fromStdString(path), "--threshold", "128", "--format", "ascii"});
    EXPECT_EQ(Ascii(cut), expected);
    const bool upright = c.orientation <= 4;
    EXPECT_EQ(cut.err, "vuvictl: " + path + ": " + (upright ? "32 x 16" : "16 x 32") +
                           " pixels, padded with white to 84 x 48 from the top left\n");
    const auto fitted =
        Ascii(RunCli({"pack", QString::fromStdString(path), "--fit", "--threshold", "128", "--format", "ascii"}));
    ASSERT_EQ(fitted.size(), 48u);
    EXPECT_EQ(fitted[c.fitted.y()][c.fitted.x()], '#');
    // Only that block: the rest of the picture stays white.
    int black = 0;
    for (const std::string& row : fitted) black += static_cast<int>(std::count(row.begin(), row.end(), '#'));
    EXPECT_NEAR(black, upright ? 21 * 21 : 12 * 12, 40);
  }
}

TEST_F(PackTest, FitScalesIntoTheLcdCentredOnWhite) {
  struct Case {
    const char* name;
    QSize size;
    QRect black;     // in the picture
    QRect expected;  // on the LCD
    const char* note;
  };
  const Case cases[] = {
      {"halved", {168, 96}, {20, 10, 20, 20}, {10, 5, 10, 10}, "168 x 96 pixels, scaled to 84 x 48"},
      {"wide: centred down",
       {84, 24},
       {0, 0, 1, 1},
       {0, 12, 1, 1},
       "84 x 24 pixels, scaled to 84 x 24 and centred on white"},
      {"doubled and centred across",
       {21, 24},
       {0, 0, 1, 1},
       {21, 0, 2, 2},
       "21 x 24 pixels, scaled to 42 x 48 and centred on white"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage picture(c.size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = c.black.top(); y <= c.black.bottom(); ++y) {
      for (int x = c.black.left(); x <= c.black.right(); ++x) picture.setPixel(x, y, qRgb(0, 0, 0));
    }
    const auto path = files.SaveWithQt("fit.png", picture, "PNG");
    const auto run = RunCli({"pack", QString::fromStdString(path), "--fit", "--format", "ascii"});
    auto expected = WhiteLcd();
    Fill(expected, c.expected);
    EXPECT_EQ(Ascii(run), expected);
    EXPECT_EQ(run.err, "vuvictl: " + path + ": " + c.note + "\n");
  }
  // Exactly black needs pixels copied, as the doubled case shows; a
  // threshold sees the blend: a checkerboard halved is an even grey.
  QImage board(168, 96, QImage::Format_RGB32);
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 168; ++x) board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  }
  const auto path = QString::fromStdString(files.SaveWithQt("board.png", board, "PNG"));
  EXPECT_EQ(RunCli({"pack", path, "--fit", "--threshold", "200", "--format", "bin"}).out, std::string(504, '\xFF'));
  EXPECT_EQ(RunCli({"pack", path, "--fit", "--threshold", "100", "--format", "bin"}).out, std::string(504, '\0'));
}

TEST_F(PackTest, InvertSwapsThePictureButNotThePadding) {
  const auto path = QString::fromStdString(
      files.SaveWithQt("dot.png", WhiteWithBlack(42, 24, QImage::Format_RGB32, {{0, 0}}), "PNG"));
  auto expected = WhiteLcd();
  Fill(expected, {0, 0, 42, 24});
  expected[0][0] = '.';
  EXPECT_EQ(Ascii(RunCli({"pack", path, "--invert", "--format", "ascii"})), expected);
  // With a threshold the inverted luminance counts: white becomes 0.
  EXPECT_EQ(Ascii(RunCli({"pack", path, "--invert", "--threshold", "1", "--format", "ascii"})), expected);
}

// The dither covers the picture alone, so a 4 x 4 picture dithers as the
// hand-worked 4 x 4 cases do, whatever white pads it.
TEST_F(PackTest, DitherWorksOnThePicture) {
  QImage grey(4, 4, QImage::Format_RGB32);
  grey.fill(qRgb(128, 128, 128));
  const auto path = QString::fromStdString(files.SaveWithQt("grey.png", grey, "PNG"));
  for (const char* method : {"floyd-steinberg", "ordered"}) {
    SCOPED_TRACE(method);
    auto expected = WhiteLcd();
    for (int y = 0; y < 4; ++y) expected[y].replace(0, 4, y % 2 ? "#.#." : ".#.#");
    EXPECT_EQ(Ascii(RunCli({"pack", path, "--dither", method, "--format", "ascii"})), expected);
  }
  auto expected = WhiteLcd();
  for (int y = 0; y < 4; ++y) expected[y].replace(0, 4, y == 0 || y == 3 ? ".##." : "#..#");
  EXPECT_EQ(Ascii(RunCli({"pack", path, "--dither", "atkinson", "--format", "ascii"})), expected);
}

// An all-white LCD from a picture that is not white says so, pointing at
// what to try; a white picture packs white in silence.
TEST_F(PackTest, AnAllWhiteResultIsExplained) {
  QImage light(84, 48, QImage::Format_RGB32);
  light.fill(qRgb(250, 250, 250));
  const auto path = files.SaveWithQt("light.png", light, "PNG");
  const std::string white_lcd = "the LCD stays all white although the picture is not: ";
  EXPECT_EQ(
      PackBin(path, {}, {white_lcd + "no pixel is exactly black; try --threshold 128 or --dither floyd-steinberg"}),
      std::vector<std::uint8_t>(504, 0));
  EXPECT_EQ(
      PackBin(path, {"--dither", "ordered"},
              {white_lcd + "--dither ordered leaves no pixel black; try --dither floyd-steinberg or a --threshold"}),
      std::vector<std::uint8_t>(504, 0));
  // Floyd-Steinberg gathers the small errors into a few black pixels.
  const auto dithered = PackBin(path, {"--dither", "floyd-steinberg"});
  EXPECT_NE(dithered, std::vector<std::uint8_t>(504, 0));

  QImage white(84, 48, QImage::Format_RGB32);
  white.fill(Qt::white);
  EXPECT_EQ(PackBin(files.SaveWithQt("white.png", white, "PNG")), std::vector<std::uint8_t>(504, 0));
  // Inverted, black is a white picture too.
  QImage black(84, 48, QImage::Format_RGB32);
  black.fill(Qt::black);
  EXPECT_EQ(PackBin(files.SaveWithQt("black.png", black, "PNG"), {"--invert"}), std::vector<std::uint8_t>(504, 0));
}

TEST_F(PackTest, PngShowsTheLcd) {
  const auto path = QString::fromStdString(
      files.SaveWithQt("corners.bmp", WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}, {83, 47}, {7, 9}}), "BMP"));
  const auto ascii = Ascii(RunCli({"pack", path, "--format", "ascii"}));
  const auto check = [&ascii](const QImage& png) {
    ASSERT_EQ(png.size(), QSize(84, 48));
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 84; ++x) {
        ASSERT_EQ(png.pixel(x, y), ascii[y][x] == '#' ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << x << "," << y;
      }
    }
  };
  const auto to_stdout = RunCli({"pack", path, "--format", "png"});
  EXPECT_EQ(to_stdout.status, kExitAccepted);
  check(QImage::fromData(QByteArray::fromStdString(to_stdout.out), "PNG"));

  const std::string out = files.Path("lcd.png");
  const auto to_file = RunCli({"pack", path, "--format", "png", "--output", QString::fromStdString(out)});
  EXPECT_EQ(to_file.status, kExitAccepted);
  EXPECT_EQ(to_file.out, "");
  check(QImage(QString::fromStdString(out), "PNG"));

  // A file that cannot be written is an output failure, and leaves nothing.
  const std::string nowhere = files.Path("no-such-folder/lcd.png");
  const auto failed = RunCli({"pack", path, "-o", QString::fromStdString(nowhere), "--format", "png"});
  EXPECT_EQ(failed.status, kExitOutput);
  EXPECT_EQ(failed.err.rfind("vuvictl: cannot write " + nowhere + ": ", 0), 0u) << failed.err;
}

// Where --output points decides how it is written: a plain file is replaced
// whole, a pipe or a device is written in place, '-' is standard output.
TEST_F(PackTest, OutputGoesWhereItIsAsked) {
  const auto path = QString::fromStdString(
      files.SaveWithQt("corner.bmp", WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}})));
  const auto expected = RunCli({"pack", path, "--format", "bin"}).out;
  ASSERT_EQ(expected.size(), 504u);

  const auto dash = RunCli({"pack", path, "--format", "bin", "-o", "-"});
  EXPECT_EQ(dash.status, kExitAccepted) << dash.err;
  EXPECT_EQ(dash.out, expected);
  EXPECT_FALSE(QFileInfo::exists("-"));
  QFile::remove("-");

  const std::string fifo = files.Path("lcd.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open both ways, the pipe neither blocks vuvictl's open nor ours.
  const int pipe_end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe_end, 0);
  const auto to_fifo = RunCli({"pack", path, "--format", "bin", "--output", QString::fromStdString(fifo)});
  std::string read_back(1024, '\0');
  const ssize_t got = ::read(pipe_end, read_back.data(), read_back.size());
  ::close(pipe_end);
  read_back.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(to_fifo.status, kExitAccepted) << to_fifo.err;
  EXPECT_EQ(read_back, expected);
  struct stat after {};
  ASSERT_EQ(::stat(fifo.c_str(), &after), 0);
  EXPECT_TRUE(S_ISFIFO(after.st_mode)) << "the pipe was replaced by a file";
}

// A full disk reached during the write fails the command with exit 4 and
// leaves what was there.
TEST_F(PackTest, AFullDiskIsAnOutputFailure) {
  const auto path = QString::fromStdString(
      files.SaveWithQt("corner.bmp", WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}})));
  const std::string out = files.Path("lcd.txt");
  {
    std::ofstream old(out);
    old << "old\n";
  }
  {
    // A file size limit stands in for a full disk: the hex output is 1,512 bytes.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto full = RunCli({"pack", path, "--output", QString::fromStdString(out)});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(full.status, kExitOutput);
    EXPECT_EQ(full.err.rfind("vuvictl: cannot write " + out + ": ", 0), 0u) << full.err;
  }
  std::ifstream kept(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old\n");
  EXPECT_EQ(QDir(QString::fromStdString(files.Path(""))).entryList(QDir::Files | QDir::Hidden).filter("lcd.txt").size(),
            1)
      << "a temporary file was left behind";
}

TEST_F(PackTest, UnusablePicturesAreRefused) {
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    WhiteWithBlack(84, 48, QImage::Format_RGB32, {}).save(&buffer, "PNG");
  }
  const QByteArray huge_png = PngClaiming(png, 5000, 5000);
  QByteArray truncated;
  {
    QBuffer bmp(&truncated);
    bmp.open(QIODevice::WriteOnly);
    WhiteWithBlack(84, 48, QImage::Format_RGB888, {}).save(&bmp, "BMP");
    truncated = truncated.left(60);
  }
  ASSERT_TRUE(QDir(QString::fromStdString(files.Path(""))).mkpath("folder.png"));
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {files.Path("missing.png"), "cannot open: No such file or directory"},
      {files.Path("folder.png"), "cannot open"},
      {files.SaveBytes("empty.bmp", {}), "the file is empty, not a picture"},
      {files.SaveBytes("text.png", "just some words\n"), "not a picture in a format known here (bmp, "},
      {files.SaveBytes("cut.png", png.left(png.size() / 2)), "the PNG picture is damaged: "},
      {files.SaveBytes("huge.png", huge_png), "the picture is too large: 5000 x 5000 pixels"},
      {files.SaveBytes("truncated.bmp", truncated), "the bitmap is cut short: 60 of its 12150 bytes are there"},
      {files.SaveBytes("header.bmp", truncated.left(20)), "the bitmap's headers are cut short"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"pack", "image"}) {
      // The picture is read before the port: a bad one is a usage error
      // even with a port that cannot be opened.
      const auto run = RunCli({"--port", "/dev/nonexistent", command, QString::fromStdString(c.path)});
      SCOPED_TRACE(std::string(command) + " " + c.path);
      EXPECT_EQ(run.status, kExitUsage);
      EXPECT_EQ(run.err.rfind("vuvictl: " + c.path + ": ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
}

// The LCD pictures in docs/ are what pack makes of the photo today. A JPEG
// decoder of another version may round a pixel differently, which a dither
// can carry on a little: a few differing pixels are allowed, not a change.
TEST(DocumentedPictures, AreWhatPackMakesOfThePhoto) {
  const QString docs = QStringLiteral(VUVI_SOURCE_DIR "/docs/");
  const std::pair<QStringList, const char*> cases[] = {
      {{"--dither", "floyd-steinberg"}, "spheres-lcd-floyd-steinberg.png"},
      {{"--dither", "atkinson"}, "spheres-lcd-atkinson.png"},
      {{"--dither", "ordered"}, "spheres-lcd-ordered.png"},
      {{"--threshold", "110"}, "spheres-lcd-threshold.png"},
  };
  for (const auto& [options, file] : cases) {
    SCOPED_TRACE(file);
    const auto run = RunCli(QStringList{"pack", docs + "examples/spheres.jpg", "--fit", "--format", "png"} + options);
    ASSERT_EQ(run.status, kExitAccepted) << run.err;
    const QImage made = QImage::fromData(QByteArray::fromStdString(run.out), "PNG");
    const QImage shipped(docs + file);
    ASSERT_EQ(made.size(), QSize(84, 48));
    ASSERT_EQ(shipped.size(), QSize(84, 48));
    int differing = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 84; ++x) differing += made.pixel(x, y) != shipped.pixel(x, y);
    }
    EXPECT_LE(differing, 84 * 48 / 50);
  }
}

}  // namespace
}  // namespace vuvi::cli
