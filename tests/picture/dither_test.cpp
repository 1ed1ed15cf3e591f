// The three dithers on 4 x 4 greys, worked out by hand: '#' black, '.' white.
#include "picture/dither.h"

#include <gtest/gtest.h>

#include <string>

namespace vuvi::picture {
namespace {

std::vector<std::string> Dithered(const std::vector<std::vector<double>>& rows, Dither method) {
  std::vector<double> flat;
  for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
  const int width = static_cast<int>(rows.front().size()), height = static_cast<int>(rows.size());
  const auto black = DitherToBlack(flat, width, height, method);
  std::vector<std::string> lines(rows.size());
  for (std::size_t i = 0; i < black.size(); ++i) lines[i / width] += black[i] ? '#' : '.';
  return lines;
}

std::vector<std::vector<double>> Grey(double level) {
  return std::vector(4, std::vector<double>(4, level));
}

using Picture = std::vector<std::string>;

TEST(Dither, FloydSteinbergOnFourByFour) {
  // Grey 128: (0,0) is white and passes -127 on: (1,0) gets 128 - 127 * 7/16
  // = 72.44, black, passing +72.44: (2,0) = 128 + 31.69, white; (3,0) =
  // 128 - 95.31 * 7/16 = 86.30, black. Row 1 starts at 128 - 127 * 5/16 +
  // 72.44 * 3/16 = 101.89, black, and so on: a checkerboard.
  EXPECT_EQ(Dithered(Grey(128), Dither::FloydSteinberg), (Picture{".#.#", "#.#.", ".#.#", "#.#."}));
  // A quarter grey: three pixels in four black.
  EXPECT_EQ(Dithered(Grey(64), Dither::FloydSteinberg), (Picture{"####", "#.#.", "####", "#.##"}));
  EXPECT_EQ(Dithered(Grey(192), Dither::FloydSteinberg), (Picture{"....", ".#.#", "....", ".#.."}));
  // Error does not travel back: a dark left half and a light right half stay apart.
  const std::vector<std::vector<double>> halves(4, {32, 32, 224, 224});
  EXPECT_EQ(Dithered(halves, Dither::FloydSteinberg), (Picture{"##..", "##..", "##..", "##.."}));
}

TEST(Dither, AtkinsonOnFourByFour) {
  // Grey 128: (0,0) white passes -127/8 = -15.875 to each of six: (1,0) =
  // 112.1 black, passing +14.02; (2,0) = 128 - 15.875 + 14.02 = 126.1 black;
  // (3,0) = 128 + 14.02 + 15.77 = 157.8 white.
  EXPECT_EQ(Dithered(Grey(128), Dither::Atkinson), (Picture{".##.", "#..#", "#..#", ".##."}));
  // A quarter of each error is dropped, so light and dark greys drift to
  // their ends: more black than Floyd-Steinberg gives a quarter grey.
  EXPECT_EQ(Dithered(Grey(64), Dither::Atkinson), (Picture{"####", "####", "##.#", "####"}));
  EXPECT_EQ(Dithered(Grey(192), Dither::Atkinson), (Picture{"....", "....", "..#.", "...."}));
}

TEST(Dither, OrderedOnFourByFour) {
  // Bayer entries        Grey 128: black    Grey 64: black     Grey 192: black
  //  0  8  2 10          where M >= 8       where M >= 4       where M >= 12
  // 12  4 14  6          (4096 < (2M+1)     (2048 < (2M+1)     (6144 < (2M+1)
  //  3 11  1  9           * 255)             * 255)             * 255)
  // 15  7 13  5
  EXPECT_EQ(Dithered(Grey(128), Dither::Ordered), (Picture{".#.#", "#.#.", ".#.#", "#.#."}));
  EXPECT_EQ(Dithered(Grey(64), Dither::Ordered), (Picture{".#.#", "####", ".#.#", "####"}));
  EXPECT_EQ(Dithered(Grey(192), Dither::Ordered), (Picture{"....", "#.#.", "....", "#.#."}));
  // Each pixel against its own entry: 32 is black where M >= 2 (1024 <
  // (2M+1) * 255), 224 only where M >= 14.
  const std::vector<std::vector<double>> halves(4, {32, 32, 224, 224});
  EXPECT_EQ(Dithered(halves, Dither::Ordered), (Picture{".#..", "###.", "##..", "##.."}));
}

TEST(Dither, BlackStaysBlackAndWhiteStaysWhite) {
  for (Dither method : {Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered}) {
    SCOPED_TRACE(std::string(DitherName(method)));
    EXPECT_EQ(Dithered(Grey(0), method), Picture(4, "####"));
    EXPECT_EQ(Dithered(Grey(255), method), Picture(4, "...."));
    EXPECT_EQ(DitherByName(DitherName(method)), method);
  }
  EXPECT_EQ(DitherByName("Floyd-Steinberg"), std::nullopt);
  EXPECT_EQ(DitherByName(""), std::nullopt);
}

}  // namespace
}  // namespace vuvi::picture
