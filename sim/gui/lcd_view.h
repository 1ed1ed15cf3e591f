// The LCD panel at four times its size, with the faint gaps between the
// pixels of a real dot-matrix panel and the blinking cursor blinking.
#pragma once

#include <QTimer>
#include <QWidget>

#include "sim/model/lcd_state.h"

namespace vuvi::sim {

class LcdView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kScale = 4;
  static constexpr int kBezel = 10;
  static constexpr int kBlinkMs = 500;

  explicit LcdView(QWidget* parent = nullptr);

  void SetState(const LcdState& state);
  const LcdState& State() const { return state_; }
  bool CursorPhase() const { return cursor_phase_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LcdState state_;
  bool cursor_phase_ = true;
  QTimer blink_;
};

}  // namespace vuvi::sim
