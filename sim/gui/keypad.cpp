/*
 * Builds the keypad from two tables, arrows above digits, and sends every press out as one
 * KeyPressed signal with the key's code. A mouse click and a keyboard shortcut both arrive as the
 * button's clicked signal, so they share one path.
 */
#include "sim/gui/keypad.h"

#include <QGridLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QVBoxLayout>
#include <span>

#include "sim/model/key_codes.h"

namespace vuvi::sim {
namespace {

// Row and column count within the key's own grid, so both tables start again at row 0. The caption
// is UTF-8.
struct KeyButton {
  const char* caption;
  std::uint8_t code;
  int row, column;
  QKeySequence shortcut;
};

}  // namespace

Keypad::Keypad(QWidget* parent) : QWidget(parent) {
  const KeyButton arrows[] = {
      {"\u25B2", kKeyUp, 0, 1, QKeySequence(Qt::Key_Up)},     {"\u25C0", kKeyLeft, 1, 0, QKeySequence(Qt::Key_Left)},
      {"OK", kKeyOk, 1, 1, QKeySequence(Qt::Key_Return)},     {"\u25B6", kKeyRight, 1, 2, QKeySequence(Qt::Key_Right)},
      {"\u25BC", kKeyDown, 2, 1, QKeySequence(Qt::Key_Down)},
  };
  const KeyButton digits[] = {
      {"1", '1', 0, 0, QKeySequence("1")}, {"2", '2', 0, 1, QKeySequence("2")}, {"3", '3', 0, 2, QKeySequence("3")},
      {"4", '4', 1, 0, QKeySequence("4")}, {"5", '5', 1, 1, QKeySequence("5")}, {"6", '6', 1, 2, QKeySequence("6")},
      {"7", '7', 2, 0, QKeySequence("7")}, {"8", '8', 2, 1, QKeySequence("8")}, {"9", '9', 2, 2, QKeySequence("9")},
      {"*", '*', 3, 0, QKeySequence("*")}, {"0", '0', 3, 1, QKeySequence("0")}, {"#", '#', 3, 2, QKeySequence("#")},
  };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // Spans let arrays of different lengths, 5 and 12 keys, go through the same loop.
  for (const auto& group : {std::span<const KeyButton>(arrows), std::span<const KeyButton>(digits)}) {
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    for (const KeyButton& key : group) {
      auto* button = new QPushButton(QString::fromUtf8(key.caption), this);
      button->setObjectName(QStringLiteral("key_") + QString::fromStdString(KeyName(key.code)));
      button->setFixedSize(44, 32);
      button->setShortcut(key.shortcut);
      // Clicking a button leaves the keyboard focus where it was.
      button->setFocusPolicy(Qt::NoFocus);
      button->setToolTip(tr("Key code %1").arg(QString::fromStdString(KeyName(key.code))));
      // Copied for the lambda, which outlives the constructor; a reference to key would dangle
      // once the local tables are gone.
      const std::uint8_t code = key.code;
      connect(button, &QPushButton::clicked, this, [this, code] { emit KeyPressed(code); });
      grid->addWidget(button, key.row, key.column);
    }
    column->addLayout(grid);
  }
  column->addStretch(1);
}

}  // namespace vuvi::sim
