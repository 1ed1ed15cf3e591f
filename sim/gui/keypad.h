// The terminal's keypad: digits, star and hash, four arrows and OK. The
// keyboard works too (digits, * and #, the arrow keys, Return for OK).
#pragma once

#include <QWidget>
#include <cstdint>

namespace vuvi::sim {

class Keypad : public QWidget {
  Q_OBJECT
 public:
  explicit Keypad(QWidget* parent = nullptr);

 signals:
  void KeyPressed(std::uint8_t code);
};

}  // namespace vuvi::sim
