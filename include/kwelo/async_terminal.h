// kwelo::AsyncTerminal: the terminal with a thread of its own. Every call
// queues a request and returns at once with a handle; the requests run in
// the order they came, one at a time, each answered with its typed result
// by a callback and on the handle. It is the blocking Terminal underneath:
// the same exchanges, the same rules, run on the terminal's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kwelo/events.h"
#include "kwelo/export.h"
#include "kwelo/terminal.h"

namespace kwelo {

class AsyncTerminal;

// What a request's handle and the terminal's thread share.
class KWELO_API RequestState {
 public:
  explicit RequestState(std::uint64_t id) : id_(id) {}
  RequestState(const RequestState&) = delete;
  RequestState& operator=(const RequestState&) = delete;
  virtual ~RequestState() = default;

  std::uint64_t Id() const { return id_; }
  bool Ready() const;
  // Until answered. On the terminal's own thread (in a callback or a job),
  // where it could never be answered, a request not answered yet throws
  // std::logic_error instead of waiting for ever.
  void Wait() const;
  bool WaitFor(std::chrono::nanoseconds timeout) const;
  // Asked to stop: a request still queued is answered Cancelled at once; one
  // that runs stops between two of its exchanges.
  void Cancel();
  bool CancelRequested() const;
  // What the request's callback threw, if it threw.
  std::exception_ptr CallbackError() const;

  // The terminal's side.
  void SetCanceller(std::function<void(std::uint64_t)> canceller);
  void SetWorker(std::thread::id worker);
  void Finish(std::exception_ptr callback_error);

 private:
  const std::uint64_t id_;
  mutable std::mutex mutex_;
  mutable std::condition_variable finished_;
  bool done_ = false;
  bool cancel_requested_ = false;
  std::exception_ptr callback_error_;
  std::function<void(std::uint64_t)> canceller_;
  std::thread::id worker_;
};

// A request's state with its answer.
template <typename Report>
class PendingAnswer final : public RequestState {
 public:
  using RequestState::RequestState;
  Report report{};
};

// The handle of one request. Copies share the request.
template <typename Report>
class Pending {
 public:
  Pending() = default;
  // Events of this request carry it (Event::request).
  std::uint64_t Id() const { return answer_ ? answer_->Id() : 0; }
  bool Ready() const { return answer_ && answer_->Ready(); }
  // Until answered; then the answer. What the request's callback threw is
  // thrown here instead.
  const Report& Wait() const {
    if (!answer_) throw std::logic_error("kwelo::Pending: no request");
    answer_->Wait();
    if (auto error = answer_->CallbackError()) std::rethrow_exception(error);
    return answer_->report;
  }
  // The answer if it came within the time; what the callback threw is thrown.
  std::optional<Report> WaitFor(std::chrono::nanoseconds timeout) const {
    if (!answer_) throw std::logic_error("kwelo::Pending: no request");
    if (!answer_->WaitFor(timeout)) return std::nullopt;
    return Wait();
  }
  // Queued: answered Cancelled at once. Running: an upload, update, text
  // page or a job that looks at its JobContext stops between two exchanges
  // and answers Cancelled; a single exchange under way is finished.
  // Answered already: nothing.
  void Cancel() const {
    if (answer_) answer_->Cancel();
  }
  bool Valid() const { return static_cast<bool>(answer_); }

 private:
  friend class AsyncTerminal;
  explicit Pending(std::shared_ptr<PendingAnswer<Report>> answer) : answer_(std::move(answer)) {}
  std::shared_ptr<PendingAnswer<Report>> answer_;
};

// Called once the answer is known, before the handle is ready: on the
// terminal's thread for a request that ran; for one answered without
// running (a bad argument, a closed terminal, cancelled or superseded while
// it waited), on the thread that answered it, the caller's or the
// canceller's. What it throws is kept for the handle's Wait(); the
// terminal's thread goes on.
template <typename Report>
using Done = std::function<void(const Report&)>;

// What a job of one's own is told while it runs.
class KWELO_API JobContext {
 public:
  explicit JobContext(const RequestState& state) : state_(state) {}
  // Cancelled, or the terminal is closing: stop before the next exchange.
  bool Cancelled() const;
  std::uint64_t Request() const { return state_.Id(); }

 private:
  const RequestState& state_;
};

// A job of one's own, run in turn on the terminal's thread with the blocking
// Terminal (which it must not keep). Its result is the request's answer.
using Job = std::function<Result(Terminal& terminal, const JobContext& context)>;

struct AsyncOpenResult;

class KWELO_API AsyncTerminal {
 public:
  // As Terminal::Open; the terminal's thread starts with it.
  static AsyncOpenResult Open(const std::string& device_path, const OpenOptions& options = {});
  // Gives an open Terminal a thread of its own; it is this one's from now on.
  static AsyncTerminal Adopt(Terminal terminal);

  AsyncTerminal(AsyncTerminal&&) noexcept;
  AsyncTerminal& operator=(AsyncTerminal&&) noexcept;
  AsyncTerminal(const AsyncTerminal&) = delete;
  AsyncTerminal& operator=(const AsyncTerminal&) = delete;
  ~AsyncTerminal();  // Close()

  std::string DevicePath() const;
  bool IsOpen() const;  // until Close()

  // Every event of every request, on the terminal's thread, in order (see
  // events.h); Event::request tells which request it belongs to. Takes
  // effect from the next event. What the handler throws stops the request
  // it belongs to as Cancelled does, and is thrown by that request's Wait();
  // thrown for an event of no request (key polling, the idle looks), it
  // stops the key polling and is thrown by the next request's Wait().
  void SetEvents(EventHandler events);

  // The commands, as Terminal's. Arguments are checked at once: a bad one
  // (or a closed terminal) gives a handle answered already.
  Pending<Result> Reset(Done<Result> done = {});
  Pending<Result> Clear(Done<Result> done = {});
  Pending<Result> SetVideo(bool inverse, Done<Result> done = {});
  Pending<Result> SetCursorStyle(CursorStyle style, Done<Result> done = {});
  Pending<Result> SetTextCursor(int x, int y, Done<Result> done = {});
  Pending<Result> SetGraphicsCursor(int x, int y, Done<Result> done = {});
  Pending<PrintReport> Print(std::string utf8_text, Done<PrintReport> done = {});
  Pending<Result> WriteGraphics(std::vector<std::uint8_t> bytes, Done<Result> done = {});
  Pending<KeysReport> ReadKeys(Done<KeysReport> done = {});
  // Progress goes to the events (Event::Progress) and to options.progress,
  // on the terminal's thread; cancelling stops between two chunks.
  Pending<UploadReport> Show(const DisplayImage& image, ShowOptions options = {}, Done<UploadReport> done = {});
  Pending<UploadReport> Update(const DisplayImage& image, ShowOptions options = {}, Done<UploadReport> done = {});
  Pending<TextReport> ShowText(std::string utf8_text, int first_row = 0, bool clear = false,
                               Done<TextReport> done = {});
  Pending<Result> SwitchDevice(std::string device_path, Done<Result> done = {});

  // Newest wins, for a live display: a picture submitted while an earlier
  // one still waits to run takes its place (the earlier one answers
  // Superseded) and goes to the end of the queue; never more than one waits.
  // Each goes out as Update does: only what changed where that is shorter.
  Pending<UploadReport> ShowLatest(const DisplayImage& image, Done<UploadReport> done = {});

  // A job of one's own, in turn with the rest; RunLatest with the newest-wins
  // rule of ShowLatest (a slot of its own).
  Pending<Result> Run(Job job, Done<Result> done = {});
  Pending<Result> RunLatest(Job job, Done<Result> done = {});

  // Reads the key buffer every interval, between the requests (never twice
  // in a row while a request waits), sharing the line with them; each key
  // code comes as an Event::Key, in order. Zero stops it.
  void PollKeys(std::chrono::milliseconds interval);

  // Every queued request answers Cancelled; the running one goes on.
  void CancelQueued();
  // The same, and the running one stops between two exchanges.
  void CancelAll();
  // Nothing runs or waits.
  bool Idle() const;
  // Until nothing runs or waits (or the time is up): true when idle. On the
  // terminal's own thread it does not wait.
  bool WaitIdle(std::chrono::nanoseconds timeout = std::chrono::hours(24)) const;

  // CancelAll, then the exchange under way is finished, the thread ends
  // and the port is released (RTS low). Every request after it answers
  // NotOpen at once. From a callback or a job it only asks; the thread
  // ends once the callback has returned.
  void Close();

 private:
  struct Engine;
  explicit AsyncTerminal(std::shared_ptr<Engine> engine);
  std::shared_ptr<Engine> engine_;
};

struct AsyncOpenResult {
  std::optional<AsyncTerminal> terminal;  // as OpenResult::terminal
  OpenError error;
  bool opened = false;
  explicit operator bool() const { return terminal.has_value(); }
};

}  // namespace kwelo
