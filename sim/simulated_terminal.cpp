/*
 * Runs a terminal on a pseudo-terminal with one serving thread that does the reading, command
 * execution and writing. Bytes read from the master are given arrival times and fed to the
 * receiver; its events wait in arrivals until due, HandleFrame executes each frame and plans the
 * reply, and the paced pieces wait in writes until their own time. Start prepares all of the
 * thread's state before launching it, and Stop joins it before closing the line and log. Other
 * threads reach the model, records and faults under state_mutex, and use the wake pipe to
 * interrupt the poll.
 */
#include "sim/simulated_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

#include "sim/frame_log.h"
#include "sim/model/command_executor.h"
#include "sim/protocol/fault_schedule.h"
#include "sim/protocol/frame_receiver.h"
#include "sim/protocol/line_pacing.h"
#include "sim/protocol/reply_plan.h"
#include "sim/pty/pseudo_terminal.h"

namespace vuvi::sim {
namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

std::optional<std::chrono::nanoseconds> DelayOption(const std::optional<double>& ms) {
  if (!ms) return std::nullopt;
  // Rounded to whole nanoseconds: 2.5 ms becomes 2,500,000. An unset option stays unset, which is
  // different from a delay of 0.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(*ms * 1e6)));
}

}  // namespace

struct SimulatedTerminal::Impl {
  // The wake pipe lives as long as the terminal: a key pressed on another
  // thread while Stop runs must never write to a descriptor closed (and
  // perhaps reused) under it.
  explicit Impl(TerminalOptions opts) : options(std::move(opts)) {
    int pipe_fds[2];
    // Non-blocking on both ends: Wake must not stall on a full pipe, and DrainWakePipe reads until
    // nothing is left.
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read = pipe_fds[0];
      wake_write = pipe_fds[1];
    } else {
      // A constructor has no error result, so the cause is kept for Start to report.
      wake_error = errno;
    }
  }
  ~Impl() {
    if (wake_read >= 0) ::close(wake_read);
    if (wake_write >= 0) ::close(wake_write);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Set by Start and Stop only.
  TerminalOptions options;
  std::string device_path;

  // The model and what tests and windows read: guarded by state_mutex.
  mutable std::mutex state_mutex;
  CommandExecutor executor;
  std::deque<FrameRecord> records;
  std::size_t records_dropped = 0;  // numbers below this are gone
  FaultSchedule faults;
  std::uint64_t fault_frame_count = 0;
  std::uint64_t frames_received = 0;

  // Held while the callback runs, so that replacing it waits for a running one.
  std::mutex callback_mutex;
  std::function<void()> callback;
  std::mutex lcd_observer_mutex;
  std::function<void(const LcdState&)> lcd_observer;

  // Shared between the serving thread and its owner.

  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> hung_up{false};
  std::atomic<bool> notify_pending{false};
  int wake_read = -1, wake_write = -1;
  int wake_error = 0;
  std::thread thread;
  FrameLog log;
  PseudoTerminal pty;

  // The serving thread's own, between Start and the end of Serve.
  FrameReceiver receiver;
  std::optional<LinePacing> pacing;
  std::deque<FrameReceiver::Event> arrivals;  // waiting for their time on the line
  struct PendingWrite {
    LinePacing::TimedWrite write;
    // Bytes already written. Once this is above zero, Enqueue puts nothing in front of this write,
    // or another write would land in the middle of it.
    std::size_t offset = 0;
    std::optional<std::vector<Byte>> record;  // on the last write of a reply: the reply as sent
    std::string note;
  };
  std::deque<PendingWrite> writes;
  // Needs no lock: the serving thread alone uses it, apart from Start, which resets it before that
  // thread exists.
  bool line_lost = false;
  // Set while the pty has no room. Serve then polls for POLLOUT, and NextWake ignores the front
  // write's due time.
  bool write_blocked = false;

  // With state_mutex held.
  void AddRecordLocked(FrameRecord::Direction direction, std::vector<Byte> bytes, TimePoint time) {
    // The oldest record kept always has the number records_dropped. When record 100,000 (the
    // 100,001st) is added, record 0 goes and the count becomes 1.
    records.push_back({direction, std::move(bytes), time});
    if (records.size() > kRecordLimit) {
      records.pop_front();
      ++records_dropped;
    }
  }

  // Called without state_mutex held, so the callback may read records or the LCD, which take that
  // lock.
  void Notify() {
    std::lock_guard lock(callback_mutex);
    if (callback) callback();
  }

  void Wake() {
    if (wake_write < 0) return;
    const char token = 1;
    // A full pipe already holds a wake-up; nothing is lost.
    [[maybe_unused]] const ssize_t n = ::write(wake_write, &token, 1);
  }

  // Wake-ups left over from an earlier run.
  void DrainWakePipe() {
    std::array<char, 64> drain{};
    while (::read(wake_read, drain.data(), drain.size()) > 0) {
    }
  }

  void HandleFrame(const FrameReceiver::Event& event) {
    const std::vector<Byte>& frame = event.bytes;
    log.Write(event.time, "RX", frame);
    ReplyPlan plan;
    std::string note;
    LcdState before, after;
    {
      std::lock_guard lock(state_mutex);
      AddRecordLocked(FrameRecord::Direction::Received, frame, event.time);
      ++frames_received;
      // The pointer leads into the schedule, which SetFaults may replace as soon as the lock is
      // released. The plan and the copy of the fault's text are therefore made inside this block.
      // The count is raised first, so the first frame is number 1.
      const Fault* fault = faults.ForFrame(++fault_frame_count);
      std::vector<Byte> reply;
      executor.Lcd().CopyTo(before);
      if (RunsCommand(fault)) reply = executor.Execute(frame).reply;
      executor.Lcd().CopyTo(after);
      plan = PlanReply(fault, std::move(reply));
      if (fault) note = fault->text;
    }
    // Compares copies taken on either side of the execution, and calls the observer after
    // state_mutex is released, so that it can call Lcd() without deadlocking.
    if (after.image != before.image || after.inverse != before.inverse) {
      std::lock_guard lock(lcd_observer_mutex);
      if (lcd_observer) lcd_observer(after);
    }
    if (plan.hang_up) {
      HangUp(event.time, note);
      return;
    }
    if (plan.pieces.empty()) {
      log.WriteNote(event.time, "-- no reply  [" + note + "]");
      return;
    }
    // The reply is recorded with its last write; references into the queue
    // hold only until the next insertion, so take it from the last one.
    PendingWrite* last = nullptr;
    for (auto& write : pacing->Schedule(plan, event.time, frame[0])) last = &Enqueue({std::move(write), 0, {}, {}});
    last->record = plan.AllBytes();
    last->note = std::move(note);
  }

  // Keeps the queue in the order of due times (a late reply may be overtaken),
  // but never slips in before a write that has already begun.
  PendingWrite& Enqueue(PendingWrite write) {
    // The comparison is strict, so writes due at the same time keep the order in which they were
    // queued. With writes due at 10 and 30, one due at 20 goes between them, unless the one at 30
    // has already begun.
    auto at = writes.end();
    while (at != writes.begin() && std::prev(at)->write.due > write.write.due && std::prev(at)->offset == 0) --at;
    return *writes.insert(at, std::move(write));
  }

  void HangUp(TimePoint time, const std::string& note) {
    log.WriteNote(time, "-- hang-up: line closed  [" + note + "]");
    // Replies still queued are dropped, as they have no line left to go out on. Setting hung_up
    // ends both loops of ProcessDue before they touch the closed descriptor, and then Serve
    // itself.
    writes.clear();
    pty.Close();
    hung_up = true;
  }

  // Runs what is due by now.
  void ProcessDue(TimePoint now, bool& changed) {
    std::vector<FrameReceiver::Event> expired;
    receiver.Expire(now, expired);
    for (auto& e : expired) arrivals.push_back(std::move(e));
    // Frames are handled before writes, so a reply that is due at once goes out in this same call.
    while (!arrivals.empty() && arrivals.front().time <= now && !hung_up) {
      FrameReceiver::Event event = std::move(arrivals.front());
      arrivals.pop_front();
      if (event.kind == FrameReceiver::Event::Kind::Frame) {
        HandleFrame(event);
      } else {
        log.Write(event.time, "-- discarded", event.bytes);
      }
      changed = true;
    }
    while (!writes.empty() && writes.front().write.due <= now && !hung_up) {
      PendingWrite& w = writes.front();
      const std::vector<Byte>& bytes = w.write.bytes;
      while (w.offset < bytes.size()) {
        // The pty may take only part of the bytes. The offset keeps the place, and a write cut
        // short by a full pty stays at the front to be resumed.
        const ssize_t n = ::write(pty.MasterFd(), bytes.data() + w.offset, bytes.size() - w.offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          write_blocked = true;  // the host is not reading; wait for room
          return;
        }
        write_blocked = false;
        if (n <= 0) {
          line_lost = true;
          return;
        }
        w.offset += static_cast<std::size_t>(n);
      }
      // Only the last write of a reply carries the record, so a reply sent in several pieces is
      // logged and recorded once, when it is complete.
      if (w.record) {
        const TimePoint sent = options.paced ? w.write.due : Clock::now();
        // The log line has to come first, because the bytes are moved into the records below.
        log.Write(sent, "TX", *w.record, w.note);
        {
          std::lock_guard lock(state_mutex);
          AddRecordLocked(FrameRecord::Direction::Sent, std::move(*w.record), sent);
        }
        changed = true;
      }
      writes.pop_front();
    }
  }

  void ReadLine() {
    std::array<Byte, 512> buffer{};
    // A bounded round, so a host that never stops talking cannot starve the replies.
    for (int round = 0; round < 8; ++round) {
      const ssize_t n = ::read(pty.MasterFd(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        line_lost = true;
        return;
      }
      const TimePoint read_time = Clock::now();
      std::vector<FrameReceiver::Event> events;
      std::vector<LinePacing::TimedWrite> echoes;
      for (ssize_t i = 0; i < n; ++i) {
        const Byte byte = buffer[static_cast<std::size_t>(i)];
        // The arrival time comes from the pacing and may differ from the read time; bytes that
        // share one are echoed in a single write.
        const TimePoint arrival = pacing->Arrival(read_time);
        receiver.Feed(byte, arrival, events);
        if (!options.echo) continue;
        // Each byte comes back as it has crossed the line.
        if (echoes.empty() || echoes.back().due != arrival) echoes.push_back({arrival, {}});
        echoes.back().bytes.push_back(byte);
      }
      // Queued before the frame they end is handled: ahead of its reply.
      for (auto& echo : echoes) Enqueue({std::move(echo), 0, {}, {}});
      // Not handled here: a frame's time on the line may still lie ahead, and ProcessDue takes it
      // up only when that time has come.
      for (auto& e : events) arrivals.push_back(std::move(e));
    }
  }

  // The earliest time at which ProcessDue has something to do. No value means that only a
  // descriptor event can bring work, and the poll then waits without limit.
  std::optional<TimePoint> NextWake() const {
    std::optional<TimePoint> next;
    const auto consider = [&next](TimePoint t) {
      if (!next || t < *next) next = t;
    };
    if (!arrivals.empty()) consider(arrivals.front().time);
    // The extra microsecond puts the wake-up just past the deadline rather than on it.
    if (auto deadline = receiver.Deadline()) consider(*deadline + std::chrono::microseconds(1));
    // A blocked write is already overdue; counting it would give a zero timeout and a busy loop
    // until the host reads.
    if (!writes.empty() && !write_blocked) consider(writes.front().write.due);
    return next;
  }

  void Serve() {
    while (!stop.load()) {
      bool changed = false;
      ProcessDue(Clock::now(), changed);
      if (changed) Notify();
      if (hung_up || line_lost) break;

      pollfd fds[2] = {{pty.MasterFd(), POLLIN, 0}, {wake_read, POLLIN, 0}};
      // Requested only while blocked, since a master with room is always writable and would end
      // every poll at once.
      if (write_blocked) fds[0].events |= POLLOUT;
      timespec timeout{};
      timespec* timeout_ptr = nullptr;
      if (auto next = NextWake()) {
        // A time already past is raised to zero: ppoll rejects a negative timeout, and that error
        // would be taken for a lost line.
        const auto wait = std::max(std::chrono::nanoseconds{0},
                                   std::chrono::duration_cast<std::chrono::nanoseconds>(*next - Clock::now()));
        // 1.5 s splits into tv_sec 1 and tv_nsec 500,000,000; tv_nsec must stay below one second.
        timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
        timeout_ptr = &timeout;
      }
      const int ready = ::ppoll(fds, 2, timeout_ptr, nullptr);
      if (ready < 0 && errno != EINTR) {
        line_lost = true;
        break;
      }
      if (ready <= 0) continue;
      if (fds[1].revents & POLLIN) {
        DrainWakePipe();
        // PressKey sets the flag before it writes to the pipe, so a drained token finds its flag
        // set. Clearing it before the callback runs lets a key pressed meanwhile ask for another
        // call.
        if (notify_pending.exchange(false)) Notify();
      }
      if (fds[0].revents & POLLOUT) write_blocked = false;
      if (fds[0].revents & POLLIN) ReadLine();
      // With our own slave descriptor open the master never hangs up; if it
      // does anyway, stop rather than spin on the event.
      if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) && !(fds[0].revents & POLLIN)) line_lost = true;
      if (line_lost) break;
    }
    if (line_lost) log.WriteNote(Clock::now(), "-- line lost");
    running = false;
    // Watchers learn that serving has ended, with IsRunning() already false.
    if (hung_up || line_lost) Notify();
  }
};

SimulatedTerminal::SimulatedTerminal(TerminalOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

SimulatedTerminal::~SimulatedTerminal() {
  Stop();
}

bool SimulatedTerminal::Start(std::string* error) {
  Impl& d = *impl_;
  if (d.thread.joinable()) {
    if (d.thread.get_id() == std::this_thread::get_id()) {
      if (error) *error = "Start called from the terminal's own thread";
      return false;
    }
    if (d.running) {
      if (error) *error = "the terminal is already running";
      return false;
    }
    // The thread has ended by itself after a hang-up or a lost line but is still joinable. Stop
    // joins it and closes the pty and log, so that the thread object can be assigned again below.
    Stop();
  }
  // Written as a negated range check so that NaN, which fails every comparison, is refused as
  // well.
  if (d.options.response_delay_ms &&
      !(*d.options.response_delay_ms >= 0.0 && *d.options.response_delay_ms <= 600'000.0)) {
    if (error) *error = "the response delay must be 0 to 600000 ms";
    return false;
  }
  // Parsed before anything is opened, so a bad spec leaves nothing to undo.
  auto faults = FaultSchedule::Parse(d.options.fault_spec, error);
  if (!faults) return false;
  if (!d.options.log_path.empty() && !d.log.Open(d.options.log_path, error)) return false;
  if (!d.pty.Open(error)) {
    d.log.Close();
    return false;
  }
  if (!d.options.link_path.empty() && !d.pty.Link(d.options.link_path, error)) {
    d.pty.Close();
    d.log.Close();
    return false;
  }
  if (d.wake_read < 0) {
    if (error) *error = std::string("pipe2: ") + std::strerror(d.wake_error);
    d.pty.Close();
    d.log.Close();
    return false;
  }
  d.DrainWakePipe();
  d.device_path = d.pty.SlavePath();
  {
    // Only the faults and their counters start afresh. The executor and the records are left
    // alone, so the LCD contents and record numbers carry over a restart.
    std::lock_guard lock(d.state_mutex);
    d.faults = std::move(*faults);
    d.fault_frame_count = 0;
    d.frames_received = 0;
  }
  d.receiver = FrameReceiver{};
  d.pacing.emplace(d.options.paced, DelayOption(d.options.response_delay_ms));
  d.arrivals.clear();
  d.writes.clear();
  d.line_lost = false;
  d.write_blocked = false;
  d.hung_up = false;
  d.stop = false;
  // Set before the thread is launched: if it were set afterwards, a Serve that ended quickly could
  // have its false overwritten with true.
  d.running = true;
  d.log.WriteNote(Clock::now(), "-- serving on " + d.device_path + (d.options.paced ? " (paced)" : "") +
                                    (d.options.echo ? " (echo)" : ""));
  if (!d.options.fault_spec.empty()) d.log.WriteNote(Clock::now(), "-- faults: " + d.options.fault_spec);
  d.thread = std::thread([&d] { d.Serve(); });
  return true;
}

void SimulatedTerminal::Stop() {
  Impl& d = *impl_;
  // Set before the wake-up, so that the thread finds it when the poll returns.
  d.stop = true;
  d.Wake();
  if (!d.thread.joinable()) return;
  if (d.thread.get_id() == std::this_thread::get_id()) return;  // the thread ends by itself
  d.thread.join();
  // Only after the join, since the serving thread uses both until it ends.
  d.pty.Close();
  d.log.Close();
  d.running = false;
}

bool SimulatedTerminal::IsRunning() const {
  return impl_->running;
}

bool SimulatedTerminal::HungUp() const {
  return impl_->hung_up;
}

const std::string& SimulatedTerminal::DevicePath() const {
  return impl_->device_path;
}

LcdState SimulatedTerminal::Lcd() const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->executor.Snapshot();
}

bool SimulatedTerminal::PressKey(std::uint8_t code) {
  Impl& d = *impl_;
  bool stored = false;
  {
    std::lock_guard lock(d.state_mutex);
    stored = d.executor.Keys().Press(code);
  }
  d.log.WriteNote(Clock::now(), "-- key " + KeyName(code) + (stored ? "" : " dropped (buffer full)"));
  // While serving, the notification is left to the serving thread, so the callback does not run on
  // the caller's. The flag tells this wake-up apart from the one sent by Stop.
  if (d.running) {
    d.notify_pending = true;
    d.Wake();
  } else {
    d.Notify();
  }
  return stored;
}

std::vector<FrameRecord> SimulatedTerminal::Records() const {
  std::lock_guard lock(impl_->state_mutex);
  return {impl_->records.begin(), impl_->records.end()};
}

void SimulatedTerminal::ClearRecords() {
  std::lock_guard lock(impl_->state_mutex);
  // Cleared records count as dropped, which keeps the numbering going: after clearing 5 records of
  // a fresh terminal, the next one is number 5.
  impl_->records_dropped += impl_->records.size();
  impl_->records.clear();
}

std::size_t SimulatedTerminal::RecordTotal() const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->records_dropped + impl_->records.size();
}

std::vector<FrameRecord> SimulatedTerminal::RecordsFrom(std::size_t number, std::size_t* next) const {
  std::lock_guard lock(impl_->state_mutex);
  if (next) *next = impl_->records_dropped + impl_->records.size();
  // With 10 dropped and 5 kept, asking from 12 skips 2 and returns 12 to 14, with *next at 15.
  // Asking from 3 starts at 10, the oldest one left.
  const std::size_t skip = number > impl_->records_dropped ? number - impl_->records_dropped : 0;
  if (skip >= impl_->records.size()) return {};
  return {impl_->records.begin() + static_cast<std::ptrdiff_t>(skip), impl_->records.end()};
}

std::uint64_t SimulatedTerminal::FramesReceived() const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->frames_received;
}

bool SimulatedTerminal::SetFaults(const std::string& spec, std::string* error) {
  auto faults = FaultSchedule::Parse(spec, error);
  if (!faults) return false;
  {
    // Schedule and count change under one lock, so no frame is looked up in the new schedule with
    // the old count.
    std::lock_guard lock(impl_->state_mutex);
    impl_->faults = std::move(*faults);
    impl_->fault_frame_count = 0;
  }
  impl_->log.WriteNote(Clock::now(), "-- faults: " + (spec.empty() ? std::string("none") : spec));
  return true;
}

void SimulatedTerminal::SetChangeCallback(std::function<void()> callback) {
  std::lock_guard lock(impl_->callback_mutex);
  impl_->callback = std::move(callback);
}

void SimulatedTerminal::SetLcdObserver(std::function<void(const LcdState&)> observer) {
  std::lock_guard lock(impl_->lcd_observer_mutex);
  impl_->lcd_observer = std::move(observer);
}

const TerminalOptions& SimulatedTerminal::Options() const {
  return impl_->options;
}

}  // namespace vuvi::sim
