// Where the simulated terminal's window goes beside the main window, so
// that both stay inside the screen's free area.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace vuvi::window {

struct PairPlacement {
  QPoint main_top_left;  // the main window's frame
  QRect other;           // the other window's frame, possibly narrower than asked
};

// Frames throughout. Right of the main window if the other fits there, else
// left of it; else the pair is centred side by side, the other narrowed down
// to other_min_width if need be; else the other overlaps the main window,
// at the right edge of the free area. Always inside `available`, as far as
// the minimum allows.
PairPlacement PlacePair(const QRect& main_frame, const QSize& other_frame, int other_min_width, const QRect& available);

// Moves (and if need be narrows) `window` beside `main_window`, both shown,
// on the main window's screen.
void PlaceBeside(QWidget& window, QWidget& main_window);

}  // namespace vuvi::window
