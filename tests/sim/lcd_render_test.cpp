#include "sim/gui/lcd_render.h"

#include <gtest/gtest.h>

namespace vuvi::sim {
namespace {

bool Dark(const QImage& image, int x, int y) {
  return image.pixelColor(x, y) == kLcdInk;
}

int DarkCount(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += Dark(image, x, y);
  }
  return count;
}

TEST(LcdRender, ShowsTheImageInBankOrderAndHonoursInverseVideo) {
  LcdState state;
  state.image[0] = 0x01;        // column 0, row 0
  state.image[84 + 83] = 0x80;  // column 83, row 15
  QImage image = RenderLcd(state, true);
  ASSERT_EQ(image.size(), QSize(84, 48));
  EXPECT_TRUE(Dark(image, 0, 0));
  EXPECT_TRUE(Dark(image, 83, 15));
  EXPECT_EQ(DarkCount(image), 2);

  state.inverse = true;
  image = RenderLcd(state, true);
  EXPECT_FALSE(Dark(image, 0, 0));
  EXPECT_TRUE(Dark(image, 1, 0));
  EXPECT_EQ(DarkCount(image), 84 * 48 - 2);
}

TEST(LcdRender, UnderlineMarksTheCellAndTheBlinkingCursorInvertsItOnlyInItsOnPhase) {
  LcdState state;
  state.text_x = 12;
  state.text_y = 2;
  state.cursor_style = kCursorUnderline;
  for (bool phase : {true, false}) {
    const QImage image = RenderLcd(state, phase);
    EXPECT_EQ(DarkCount(image), 6);
    for (int x = 12; x < 18; ++x) EXPECT_TRUE(Dark(image, x, 2 * 8 + 7));
  }

  state.cursor_style = kCursorBlinkInverse;
  EXPECT_EQ(DarkCount(RenderLcd(state, true)), 6 * 8);
  EXPECT_EQ(DarkCount(RenderLcd(state, false)), 0);

  // A cell that would not fit the row: the next character goes to the start
  // of the next row, and so does the cursor (from the last row to the first).
  state.text_x = 80;
  QImage wrapped = RenderLcd(state, true);
  EXPECT_EQ(DarkCount(wrapped), 6 * 8);
  EXPECT_TRUE(Dark(wrapped, 0, 3 * 8));
  EXPECT_TRUE(Dark(wrapped, 5, 3 * 8 + 7));
  state.text_y = 5;
  EXPECT_TRUE(Dark(RenderLcd(state, true), 0, 0));

  state.cursor_style = kCursorOff;
  EXPECT_EQ(DarkCount(RenderLcd(state, true)), 0);
}

}  // namespace
}  // namespace vuvi::sim
