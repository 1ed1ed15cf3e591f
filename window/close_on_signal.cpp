/*
 * Gives the signal hook a guarded pointer, so a signal arriving after the window's destruction
 * does nothing.
 */
#include "window/close_on_signal.h"

#include <QPointer>

#include "process/termination_signals.h"
#include "window/main.h"

namespace vuvi::window {

bool CloseOnTerminationSignals(TForm1& form) {
  return process::OnTerminationSignals([window = QPointer<TForm1>(&form)] {
    if (window) window->CloseForTermination();
  });
}

}  // namespace vuvi::window
