// While RTS is keyed the bus belongs to us, and a thread taken off its
// processor for a scheduler tick releases it milliseconds late: the
// terminal's answer then meets a transmitter that is still driving the
// line. Where the system lets this process (root, or an rtprio limit), the
// thread runs at the lowest real-time priority for that stretch only.
#pragma once

#include <sched.h>

namespace vuvi::link {

class KeyedLinePriority {
 public:
  // Raises the calling thread where permitted (and asked), else nothing.
  explicit KeyedLinePriority(bool raise = true);
  ~KeyedLinePriority();  // puts back what the thread had
  KeyedLinePriority(const KeyedLinePriority&) = delete;
  KeyedLinePriority& operator=(const KeyedLinePriority&) = delete;

  bool Raised() const { return raised_; }

 private:
  bool raised_ = false;
  int policy_ = SCHED_OTHER;  // as sched_getscheduler gives it
  sched_param param_{};
};

}  // namespace vuvi::link
