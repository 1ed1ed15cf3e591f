// `pack` and the picture loading it shares with `image`: which files are
// taken, and how the display image is packed and printed.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

#include "cli/exit_status.h"
#include "cli/pixel_sources.h"
#include "tests/cli/bitmap_fixtures.h"
#include "tests/cli/run_in_process.h"

namespace vuvi::cli {
namespace {

using testing::BitmapFixtures;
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

class PackTest : public ::testing::Test {
 protected:
  BitmapFixtures files;

  std::vector<std::uint8_t> PackBin(const std::string& path, QStringList extra = {}) {
    const auto run = RunCli(QStringList{"pack", QString::fromStdString(path), "--format", "bin"} + extra);
    EXPECT_EQ(run.status, kExitAccepted) << run.err;
    EXPECT_EQ(run.err, "");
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
  EXPECT_EQ(PackBin(path), expected);

  // Luminance of (1,1,1) is 1, of (0,0,40) 4.56: below 5, both black.
  expected[1] = 0x01;
  expected[2] = 0x01;
  EXPECT_EQ(PackBin(path, {"--threshold", "5"}), expected);
  expected[2] = 0x00;
  EXPECT_EQ(PackBin(path, {"--threshold", "4"}), expected);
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
    EXPECT_EQ(PackBin(path), expected) << path;
  }
}

TEST_F(PackTest, AllBlackAndThresholdEnds) {
  QImage black(84, 48, QImage::Format_RGB888);
  black.fill(qRgb(0, 0, 0));
  const auto path = files.SaveWithQt("black.bmp", black);
  EXPECT_EQ(PackBin(path), std::vector<std::uint8_t>(504, 0xFF));
  // Nothing is below luminance 0, not even black.
  EXPECT_EQ(PackBin(path, {"--threshold", "0"}), std::vector<std::uint8_t>(504, 0x00));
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
  const auto packed = PackBin(path);
  qInstallMessageHandler(previous);
  std::vector<std::uint8_t> expected(504, 0);
  expected[0] = 0x01;
  expected[3] = 0x02;
  EXPECT_EQ(packed, expected);
  EXPECT_EQ(warnings, 0);
}

// A pipe that gives more than any bitmap the reader would take is refused
// once that much has come, rather than read to its end.
TEST_F(PackTest, EndlessInputIsRefused) {
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(1);  // MB
  const auto run = RunCli({"pack", "/dev/zero"});
  QImageReader::setAllocationLimit(limit);
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err, "vuvictl: /dev/zero: more than 1 MB, too large for a bitmap\n");
}

TEST(Luminance, ThresholdIsStrictlyBelow) {
  struct Flat final : commands::PixelSource {
    std::uint32_t color = 0;
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    std::uint32_t ColorAt(int, int) const override { return color; }
  } picture;
  struct Case {
    std::uint32_t color;  // 0x00BBGGRR
    int threshold;
    bool black;
  };
  const Case cases[] = {
      {0x646464, 100, false},                          // grey 100 has luminance exactly 100
      {0x646464, 101, true},  {0x0000FF, 76, false},   // pure red: 76.245
      {0x0000FF, 77, true},   {0x00FF00, 149, false},  // pure green: 149.685
      {0x00FF00, 150, true},  {0xFF0000, 29, false},   // pure blue: 29.07
      {0xFF0000, 30, true},   {0xFFFFFF, 255, false},  // white is never black
      {0xFFFFFE, 255, true},  {0x000000, 0, false},   {0x000000, 1, true},
  };
  for (const Case& c : cases) {
    picture.color = c.color;
    const ThresholdPixels seen(picture, c.threshold);
    EXPECT_EQ(seen.ColorAt(0, 0) == 0, c.black) << std::hex << c.color << std::dec << " below " << c.threshold;
  }
}

TEST_F(PackTest, OnlyReadableBitmapsAreTaken) {
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(Qt::black);
  QBuffer png;
  png.open(QIODevice::WriteOnly);
  icon.save(&png, "PNG");
  QByteArray truncated;
  {
    QBuffer bmp;
    bmp.open(QIODevice::WriteOnly);
    WhiteWithBlack(84, 48, QImage::Format_RGB888, {}).save(&bmp, "BMP");
    truncated = bmp.data().left(60);
  }
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {files.Path("missing.bmp"), "cannot open: No such file or directory"},
      {files.SaveBytes("empty.bmp", {}), "the file is empty"},
      {files.SaveWithQt("icon.ico", icon, "ICO"), "not a bitmap (its content is ico, not bmp)"},
      {files.SaveBytes("png.bmp", png.data()), "not a bitmap (its content is png, not bmp)"},
      {files.SaveBytes("text.bmp", "just some words\n"), "not a bitmap"},
      {files.SaveBytes("truncated.bmp", truncated), "the bitmap is cut short: 60 of its 12150 bytes are there"},
      {files.SaveBytes("header.bmp", truncated.left(20)), "cannot read the bitmap"},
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

  // The content decides, not the name: a bitmap called .ico is a bitmap.
  const auto disguised = files.SaveWithQt("bitmap.ico", WhiteWithBlack(84, 48, QImage::Format_Mono, {{0, 0}}), "BMP");
  EXPECT_EQ(PackBin(disguised)[0], 0x01);
}

}  // namespace
}  // namespace vuvi::cli
