/*
 * Fits a second window next to the main one within the screen's available area. PlaceBeside
 * measures both frames and applies the result. PlacePair works on plain rectangles, trying the
 * right side, then the left, then shifting the main window, and at last overlapping it.
 */
#include "window/window_placement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace vuvi::window {

namespace {

constexpr int kGap = 8;

// The start of a span of `length` inside [low, low + room), as near `wanted` as it goes.
int Inside(int wanted, int length, int low, int room) {
  // The outer max lets the low edge win when the span is longer than the room.
  return std::max(low, std::min(wanted, low + room - length));
}

}  // namespace

PairPlacement PlacePair(const QRect& main_frame, const QSize& other_frame, int other_min_width,
                        const QRect& available) {
  PairPlacement placement{main_frame.topLeft(), QRect()};
  int width = std::min(other_frame.width(), available.width());
  const int height = std::min(other_frame.height(), available.height());
  int left;
  // QRect::right() is left + width - 1, hence the + 1 below: a main frame at 0, 400 wide, puts the
  // other at 408.
  if (main_frame.right() + kGap + width <= available.right()) {
    left = main_frame.right() + 1 + kGap;
  } else if (main_frame.left() - kGap - width >= available.left()) {
    left = main_frame.left() - kGap - width;
  } else {
    // Of 1000 available, a 700 wide main frame leaves 292; a 400 wide other shrinks to that if its
    // minimum allows.
    const int room_beside = available.width() - main_frame.width() - kGap;
    if (room_beside >= std::max(other_min_width, 0)) {
      width = std::min(width, room_beside);
      const int pair = main_frame.width() + kGap + width;
      const int pair_left = available.left() + (available.width() - pair) / 2;
      placement.main_top_left.setX(pair_left);
      left = pair_left + main_frame.width() + kGap;
    } else {
      left = available.left() + available.width() - width;
    }
  }
  const int top = Inside(main_frame.top(), height, available.top(), available.height());
  placement.other = QRect(left, top, width, height);
  return placement;
}

void PlaceBeside(QWidget& window, QWidget& main_window) {
  const QScreen* screen = main_window.screen();
  if (!screen) return;
  // What the window manager adds around the contents (nothing before it has framed the window).
  const QSize border = window.frameGeometry().size() - window.size();
  const int min_width = window.minimumSizeHint().width() + border.width();
  const PairPlacement placement =
      PlacePair(main_window.frameGeometry(), window.frameGeometry().size(), min_width, screen->availableGeometry());
  main_window.move(placement.main_top_left);
  // resize() excludes the frame while move() places the frame's corner, so only the size loses the
  // border.
  window.resize(placement.other.size() - border);
  window.move(placement.other.topLeft());
}

}  // namespace vuvi::window
