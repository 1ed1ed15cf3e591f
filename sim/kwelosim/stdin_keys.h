// Key presses typed on standard input: key names separated by spaces or
// lines ("1 2 ok"). Each is pressed as it comes; unknown names and dropped
// keys are reported on standard error. The word "screen" prints the LCD on
// standard output instead. End of input just stops reading.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <string>

#include "sim/simulated_terminal.h"

namespace vuvi::sim {

class StdinKeys : public QObject {
  Q_OBJECT
 public:
  StdinKeys(SimulatedTerminal& terminal, QObject* parent = nullptr);

 private:
  void ReadAvailable();
  void PressName(const std::string& name);

  SimulatedTerminal& terminal_;
  QSocketNotifier* notifier_;
  std::string pending_;
};

}  // namespace vuvi::sim
