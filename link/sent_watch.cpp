#include "link/sent_watch.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace vuvi::link {

namespace {

using std::chrono::microseconds;

// The queue empties within a USB frame or two of the write; polled this
// often until a little after that, it is seen at most this late.
constexpr microseconds kQueueStep{100};
constexpr microseconds kQueueFineFor{3'000};
// Later (an adapter slow to take the bytes, or one that stopped) more
// slowly: it only costs the processor.
constexpr microseconds kQueueSlowStep{500};
// A status report changes at most once a millisecond; polled this often
// around the end of the frame.
constexpr microseconds kStatusStep{100};
// Sleeps end this long before the earliest moment the frame can be out,
// since a sleep may overshoot; from there a live register is read without
// sleeping.
constexpr microseconds kWakeMargin{300};

}  // namespace

SentWatch::SentWatch(SystemCalls& calls, Clock& clock, int fd, bool status_from_reports)
    : calls_(calls), clock_(clock), fd_(fd), status_from_reports_(status_from_reports) {}

SentWatch::Answer SentWatch::Ask(unsigned long request, bool& empty) {
  while (true) {
    if (request == TIOCOUTQ) {
      int queued = 0;
      if (calls_.Ioctl(fd_, TIOCOUTQ, &queued) == 0) {
        empty = queued == 0;
        return Answer::Yes;
      }
    } else {
      unsigned int status = 0;
      if (calls_.Ioctl(fd_, TIOCSERGETLSR, &status) == 0) {
        empty = (status & TIOCSER_TEMT) != 0;
        return Answer::Yes;
      }
    }
    if (errno == EINTR) continue;
    if (IsHangUpError(errno)) return Answer::HungUp;
    return Answer::Refused;
  }
}

SentWatch::Answer SentWatch::QueueEmpty() {
  bool empty = false;
  const Answer answer = Ask(TIOCOUTQ, empty);
  if (answer != Answer::Yes) return answer;
  return empty ? Answer::Yes : Answer::No;
}

SentWatch::Answer SentWatch::TransmitterEmpty() {
  bool empty = false;
  const Answer answer = Ask(TIOCSERGETLSR, empty);
  if (answer != Answer::Yes) return answer;
  return empty ? Answer::Yes : Answer::No;
}

SentWatch::Result SentWatch::Wait(std::int64_t write_start, std::int64_t line_time, std::int64_t deadline) {
  const auto ticks = [this](microseconds duration) { return DurationToCounter(clock_, duration); };
  // Nothing can be out before the line time has passed since the write.
  const std::int64_t earliest = write_start + line_time;
  const std::int64_t margin = ticks(kWakeMargin);
  std::optional<std::int64_t> queue_empty_at;
  bool busy_seen = false;
  while (true) {
    const std::int64_t now = clock_.Counter();
    // A live register needs no queue: it tells the end itself.
    const bool live_status = !line_status_refused_ && !status_from_reports_;
    if (!queue_empty_at && !live_status) {
      switch (QueueEmpty()) {
        case Answer::HungUp: return {Outcome::HungUp};
        // Found empty at the latest when the answer is back.
        case Answer::Yes: queue_empty_at = clock_.Counter(); break;
        case Answer::Refused: queue_empty_at = write_start; break;  // no queue to watch: the line time alone
        case Answer::No: break;
      }
    }
    const std::optional<std::int64_t> bound =
        queue_empty_at ? std::optional<std::int64_t>(*queue_empty_at + line_time) : std::nullopt;
    if (!line_status_refused_) {
      switch (TransmitterEmpty()) {
        case Answer::HungUp: return {Outcome::HungUp};
        case Answer::Refused: line_status_refused_ = true; continue;
        case Answer::No: busy_seen = true; break;
        case Answer::Yes:
          if (busy_seen || !status_from_reports_) {
            // The register was read at the latest now: the clock read
            // before asking could be before the last stop bit.
            const std::int64_t sent = std::max(clock_.Counter(), earliest);
            return {Outcome::Sent, bound ? std::min(sent, *bound) : sent};
          }
          break;
      }
    }
    if (bound && (line_status_refused_ || now >= *bound)) return {Outcome::Sent, *bound};
    if (!bound && now >= deadline) return {Outcome::TimedOut};

    // Around the end a live register is read again at once: a sleep would
    // find the last stop bit up to a step, and a wake-up, late.
    if (live_status && now >= earliest - margin) continue;
    std::int64_t wake;
    if (!queue_empty_at && !live_status) {
      wake = now + ticks(now < write_start + ticks(kQueueFineFor) ? kQueueStep : kQueueSlowStep);
    } else {
      // Before the earliest end there is nothing to learn.
      wake = std::max(now + ticks(kStatusStep), earliest - margin);
    }
    wake = std::min(wake, bound ? *bound : deadline);
    clock_.SleepUntil(wake);
  }
}

}  // namespace vuvi::link
