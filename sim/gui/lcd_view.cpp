/*
 * Paints an enlarged copy of the LCD state inside a bezel and blinks its cursor. SetState stores
 * the copy, starts or stops the blink timer and asks for a repaint; the timer flips the phase, and
 * paintEvent draws from these two members alone.
 */
#include "sim/gui/lcd_view.h"

#include <QPainter>

#include "sim/gui/lcd_render.h"

namespace vuvi::sim {

LcdView::LcdView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(tr("LCD"));
  blink_.setInterval(kBlinkMs);
  connect(&blink_, &QTimer::timeout, this, [this] {
    cursor_phase_ = !cursor_phase_;
    update();
  });
}

void LcdView::SetState(const LcdState& state) {
  state_ = state;
  // Only the blinking style needs the timer; the others hold still.
  if (state_.cursor_style == kCursorBlinkInverse) {
    // A running timer is left alone: restarting it here would hold the cursor on whenever states
    // arrive faster than the blink interval.
    if (!blink_.isActive()) {
      cursor_phase_ = true;
      blink_.start();
    }
  } else {
    blink_.stop();
    cursor_phase_ = true;
  }
  update();
}

QSize LcdView::sizeHint() const {
  // With 84 x 48 pixels this is 84 * 4 + 20 = 356 by 48 * 4 + 20 = 212.
  return {kLcdColumns * kScale + 2 * kBezel, kLcdRows * kScale + 2 * kBezel};
}

void LcdView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0x3A, 0x3F, 0x38));  // the bezel
  const QRect glass(kBezel, kBezel, kLcdColumns * kScale, kLcdRows * kScale);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(glass, RenderLcd(state_, cursor_phase_));
  // The gaps between the dots: a thin line of ground colour, half see-through.
  QColor gap = kLcdGround;
  gap.setAlpha(110);
  painter.setPen(gap);
  // One line more than there are columns, so the last column has a line on its right as well.
  for (int x = 0; x <= kLcdColumns; ++x) {
    painter.drawLine(glass.left() + x * kScale, glass.top(), glass.left() + x * kScale, glass.bottom());
  }
  for (int y = 0; y <= kLcdRows; ++y) {
    painter.drawLine(glass.left(), glass.top() + y * kScale, glass.right(), glass.top() + y * kScale);
  }
}

}  // namespace vuvi::sim
