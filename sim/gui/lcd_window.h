// The simulated terminal's window: the LCD, the keypad, the frames on the
// line and a status line. It follows the terminal through its change
// callback, which it hands over to its own thread.
#pragma once

#include <QLabel>
#include <QWidget>
#include <atomic>

#include "sim/gui/frame_list.h"
#include "sim/gui/keypad.h"
#include "sim/gui/lcd_view.h"
#include "sim/simulated_terminal.h"

namespace vuvi::sim {

class LcdWindow : public QWidget {
  Q_OBJECT
 public:
  explicit LcdWindow(SimulatedTerminal& terminal, QWidget* parent = nullptr);
  ~LcdWindow() override;

  LcdView* View() const { return view_; }
  FrameList* Frames() const { return frames_; }
  QString StatusText() const { return status_->text(); }

 public slots:
  // Reads the terminal again; runs on the window's thread.
  void Refresh();

 private:
  void OnKey(std::uint8_t code);

  SimulatedTerminal& terminal_;
  LcdView* view_;
  Keypad* keypad_;
  FrameList* frames_;
  QLabel* device_;
  QLabel* status_;
  std::size_t next_record_ = 0;
  QString key_note_;
  std::atomic<bool> refresh_posted_{false};
};

}  // namespace vuvi::sim
