#include "link/keyed_line_priority.h"

namespace vuvi::link {

// sched_setscheduler with pid 0 acts on the calling thread alone (Linux).
KeyedLinePriority::KeyedLinePriority(bool raise) {
  if (!raise) return;
  policy_ = sched_getscheduler(0);
  if (policy_ < 0 || sched_getparam(0, &param_) != 0) return;
  // Already real-time: whoever set that knows better.
  if ((policy_ & ~SCHED_RESET_ON_FORK) == SCHED_FIFO || (policy_ & ~SCHED_RESET_ON_FORK) == SCHED_RR) return;
  // The lowest real-time priority is enough to keep ordinary threads off
  // the processor; the kernel's own threads (and RT throttling) still win.
  // Nothing started meanwhile inherits it.
  sched_param raised{};
  raised.sched_priority = sched_get_priority_min(SCHED_FIFO);
  // Unprivileged, this fails with EPERM: the stretch runs as before.
  raised_ = sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &raised) == 0;
}

KeyedLinePriority::~KeyedLinePriority() {
  if (raised_) sched_setscheduler(0, policy_, &param_);
}

}  // namespace vuvi::link
