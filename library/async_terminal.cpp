/*
 * Puts a blocking Terminal behind a request queue whose thread does the work. The request methods
 * check their arguments, refuse when closed and hand a function to Engine::Submit, which wraps it
 * in a task and returns a Pending for the answer. On its turn the task runs the function, collects
 * what callbacks threw, calls the caller's done and finishes the answer. Events take a second path
 * through Deliver, whether a request or the queue's idle work causes them. The engine's mutex
 * covers just the handler and the device path; the request bookkeeping belongs to the thread.
 */
#include "kwelo/async_terminal.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "engine/request_queue.h"
#include "library/request_checks.h"

namespace kwelo {

namespace {

// The answer a request gets without running: its report with that result.
template <typename Report>
Report ReportOf(const Result& result) {
  // Value-initialised, so the fields beside the result are empty or zero in a request that did not
  // run.
  Report report{};
  report.result = result;
  return report;
}
// Result is its own report and has no result member to fill.
template <>
Result ReportOf<Result>(const Result& result) {
  return result;
}

// Preferred over the template below when the report is a plain Result, so Submit can treat both
// kinds alike.
Result& ResultOf(Result& result) {
  return result;
}
template <typename Report>
Result& ResultOf(Report& report) {
  return report.result;
}

// ShowLatest and RunLatest use different slots, so a picture does not take the place of a waiting
// job. The other requests have no slot.
enum Slot { kPictureSlot = 0, kJobSlot = 1 };

}  // namespace

struct AsyncTerminal::Engine : std::enable_shared_from_this<AsyncTerminal::Engine> {
  explicit Engine(Terminal adopted)
      : terminal(std::move(adopted)),
        path(terminal.DevicePath()),
        queue(vuvi::engine::IdleWork{[this] { PollKeys(); }, [this] { terminal.CheckConnection(); },
                                     [this] { terminal.Close(); }},
              terminal.Options().hang_up_check) {
    // Capturing this is possible because Adopt builds the engine in place on the heap and it is
    // not moved afterwards.
    terminal.SetEvents([this](const Event& event) { Deliver(event); });
  }

  // Every event passes here, on the thread: stamped with its request, and
  // what the handler throws stops that request.
  void Deliver(const Event& event) {
    EventHandler handler;
    {
      const std::lock_guard lock(mutex);
      // Copied under the lock and called outside it: the handler may then call SetEvents or
      // DevicePath, which take the same mutex, without a deadlock.
      handler = events;
    }
    if (!handler) return;
    Event stamped = event;
    // Submitted requests are numbered from 1, so 0 is free to mean an event of no request.
    stamped.request = current ? current->Id() : 0;
    try {
      handler(stamped);
    } catch (...) {
      if (current) {
        // The first exception is kept and later ones are dropped. Cancelling makes a running job
        // stop at its next check of the context.
        if (!pending_error) pending_error = std::current_exception();
        current->Cancel();
      } else {
        // Of no request: the key polling stops, and the next request carries it.
        if (!orphan_error) orphan_error = std::current_exception();
        queue.SetKeyInterval(std::chrono::milliseconds(0));
      }
    }
  }

  void PollKeys() {
    const KeysReport report = terminal.ReadKeys();
    if (!report.result.ok()) return;
    for (const std::uint8_t key : report.keys) {
      // Zero codes make no event: 0x0D followed by 0 gives one key.
      if (key == 0) continue;
      Event event;
      event.kind = Event::Kind::Key;
      event.key = key;
      Deliver(event);
    }
  }

  template <typename Report>
  static void Answer(PendingAnswer<Report>& answer, Report report, const Done<Report>& done,
                     std::exception_ptr error) {
    // The report is stored before done sees it, and the answer is finished after done returns, so
    // what done throws can still go into it. An earlier error takes precedence over that one.
    answer.report = std::move(report);
    if (done) {
      try {
        done(answer.report);
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    answer.Finish(std::move(error));
  }

  // A request answered at once, without a turn on the thread.
  template <typename Report>
  static Pending<Report> Answered(const Result& result, const Done<Report>& done) {
    // Here done runs on the caller's own thread, before the request method returns.
    auto answer = std::make_shared<PendingAnswer<Report>>(0);
    Answer(*answer, ReportOf<Report>(result), done, nullptr);
    return Pending<Report>(std::move(answer));
  }

  template <typename Report>
  Pending<Report> Submit(std::function<Report(Terminal&, const JobContext&)> work, Done<Report> done,
                         int slot = vuvi::engine::Task::kNoSlot) {
    auto answer = std::make_shared<PendingAnswer<Report>>(next_id++);
    // Weak, because the answer outlives its turn in the caller's Pending: a strong pointer would
    // keep the engine alive with it, and a waiting task in the engine's queue would hold its own
    // owner. Cancelling after the engine is gone does nothing.
    std::weak_ptr<Engine> weak = weak_from_this();
    answer->SetCanceller([weak](std::uint64_t id) {
      if (auto engine = weak.lock()) engine->queue.Cancel(id);
    });
    vuvi::engine::Task task;
    task.state = answer;
    task.slot = slot;
    task.run = [this, answer, work = std::move(work), done] {
      current = answer;
      // An error the handler threw between requests is taken over here; this request still runs,
      // and reports it at the end.
      pending_error = std::exchange(orphan_error, nullptr);
      Report report{};
      // Cancelled while it waited: the work is not called, but the answer and done still come.
      if (answer->CancelRequested()) {
        report = ReportOf<Report>(Result::Cancelled());
      } else {
        const JobContext context(*answer);
        try {
          report = work(terminal, context);
        } catch (...) {
          // If the event handler threw first during this request, its exception stays the one
          // reported.
          if (!pending_error) pending_error = std::current_exception();
          report = ReportOf<Report>(Result::Cancelled());
        }
        // Stopped by the cancellation, not by the caller's own progress.
        Result& result = ResultOf(report);
        if (answer->CancelRequested() && result.outcome() == Outcome::Stopped) result = Result::Cancelled();
      }
      // Taken out and cleared before the answer, so nothing of this request is left over for the
      // next one.
      std::exception_ptr error = std::exchange(pending_error, nullptr);
      current.reset();
      Answer(*answer, std::move(report), done, std::move(error));
    };
    task.refuse = [answer, done](const Result& result) { Answer(*answer, ReportOf<Report>(result), done, nullptr); };
    // The terminal can be closed between a method's check of closed and this call. The request is
    // then answered here, so its Pending does not wait for a turn that will not come.
    if (!queue.Submit(task)) task.refuse(Result::NotOpen());
    return Pending<Report>(std::move(answer));
  }

  // Progress as the caller asked for it, and the stop when cancelled.
  static ShowOptions Stoppable(ShowOptions options, const JobContext& context) {
    // The caller's function is moved into user before options.progress is overwritten, so the new
    // one wraps the old. It is called first even when the request is cancelled, and either side
    // can stop the upload. The context is held by reference, so the options must not outlive the
    // job's run.
    options.progress = [user = std::move(options.progress), &context](int sent, int total) {
      const bool go_on = !user || user(sent, total);
      return go_on && !context.Cancelled();
    };
    return options;
  }

  Terminal terminal;  // on the thread only, once it runs
  mutable std::mutex mutex;
  EventHandler events;
  // A copy of the terminal's path, since the terminal itself must not be asked from other threads.
  std::string path;
  std::atomic<std::uint64_t> next_id{1};
  // Read by callers on their own threads without the mutex, hence atomic.
  std::atomic<bool> closed{false};
  // On the thread: the request running, and what its callbacks threw;
  // what the handler threw for an event of no request.
  std::shared_ptr<RequestState> current;
  std::exception_ptr pending_error;
  std::exception_ptr orphan_error;
  // Declared last: it is built after the terminal whose options it reads, and destroyed first,
  // while the members its work uses still exist.
  vuvi::engine::RequestQueue queue;
};

AsyncTerminal::AsyncTerminal(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
AsyncTerminal::AsyncTerminal(AsyncTerminal&&) noexcept = default;
AsyncTerminal& AsyncTerminal::operator=(AsyncTerminal&& other) noexcept {
  if (this != &other) {
    // The old engine is closed before the new one is taken over. The other object is left without
    // an engine and answers as not open.
    Close();
    engine_ = std::move(other.engine_);
  }
  return *this;
}
AsyncTerminal::~AsyncTerminal() {
  Close();
}

AsyncTerminal AsyncTerminal::Adopt(Terminal terminal) {
  auto engine = std::make_shared<Engine>(std::move(terminal));
  // Started only once make_shared has returned: weak_from_this has no owner to refer to while the
  // constructor runs, and the thread must not meet a half-built engine.
  engine->queue.Start(engine);
  return AsyncTerminal(std::move(engine));
}

AsyncOpenResult AsyncTerminal::Open(const std::string& device_path, const OpenOptions& options) {
  // Opening happens on the calling thread and its outcome is known on return; the thread takes
  // over only an open terminal.
  OpenResult opened = Terminal::Open(device_path, options);
  AsyncOpenResult result;
  result.error = std::move(opened.error);
  result.opened = opened.opened;
  if (opened.terminal) result.terminal.emplace(Adopt(std::move(*opened.terminal)));
  return result;
}

std::string AsyncTerminal::DevicePath() const {
  if (!engine_) return {};
  // SwitchDevice changes the path on the thread, so reading it needs the lock.
  const std::lock_guard lock(engine_->mutex);
  return engine_->path;
}

bool AsyncTerminal::IsOpen() const {
  return engine_ && !engine_->closed.load();
}

void AsyncTerminal::SetEvents(EventHandler events) {
  if (!engine_) return;
  const std::lock_guard lock(engine_->mutex);
  // An event already being delivered still goes to the old handler, through Deliver's copy.
  engine_->events = std::move(events);
}

// A macro because it returns from the method that uses it; it needs a parameter named done there,
// not yet moved from.
#define KWELO_REFUSE_CLOSED(Report)                                         \
  if (!engine_ || engine_->closed.load()) return Engine::Answered<Report>(Result::NotOpen(), done)

Pending<Result> AsyncTerminal::Reset(Done<Result> done) {
  KWELO_REFUSE_CLOSED(Result);
  return engine_->Submit<Result>([](Terminal& t, const JobContext&) { return t.Reset(); }, std::move(done));
}

Pending<Result> AsyncTerminal::Clear(Done<Result> done) {
  KWELO_REFUSE_CLOSED(Result);
  return engine_->Submit<Result>([](Terminal& t, const JobContext&) { return t.Clear(); }, std::move(done));
}

Pending<Result> AsyncTerminal::SetVideo(bool inverse, Done<Result> done) {
  KWELO_REFUSE_CLOSED(Result);
  return engine_->Submit<Result>([inverse](Terminal& t, const JobContext&) { return t.SetVideo(inverse); },
                                 std::move(done));
}

Pending<Result> AsyncTerminal::SetCursorStyle(CursorStyle style, Done<Result> done) {
  // Arguments are checked before closed, here and in the methods below that check them: a wrong
  // one is reported as such even on a closed terminal, and takes no turn on the thread.
  if (auto bad = detail::CheckCursorStyle(style)) return Engine::Answered<Result>(*bad, done);
  KWELO_REFUSE_CLOSED(Result);
  return engine_->Submit<Result>([style](Terminal& t, const JobContext&) { return t.SetCursorStyle(style); },
                                 std::move(done));
}

Pending<Result> AsyncTerminal::SetTextCursor(int x, int y, Done<Result> done) {
  if (auto bad = detail::CheckCursor(x, y)) return Engine::Answered<Result>(*bad, done);
  KWELO_REFUSE_CLOSED(Result);
  return engine_->Submit<Result>([x, y](Terminal& t, const JobContext&) { return t.SetTextCursor(x, y); },
                                 std::move(done));
}

Pending<Result> AsyncTerminal::SetGraphicsCursor(int x, int y, Done<Result> done) {
  if (auto bad = detail::CheckCursor(x, y)) return Engine::Answered<Result>(*bad, done);
  KWELO_REFUSE_CLOSED(Result);
  return engine_->Submit<Result>([x, y](Terminal& t, const JobContext&) { return t.SetGraphicsCursor(x, y); },
                                 std::move(done));
}

Pending<PrintReport> AsyncTerminal::Print(std::string utf8_text, Done<PrintReport> done) {
  KWELO_REFUSE_CLOSED(PrintReport);
  return engine_->Submit<PrintReport>(
      [text = std::move(utf8_text)](Terminal& t, const JobContext&) { return t.Print(text); }, std::move(done));
}

Pending<Result> AsyncTerminal::WriteGraphics(std::vector<std::uint8_t> bytes, Done<Result> done) {
  // The check has to come before the bytes are moved into the job.
  if (auto bad = detail::CheckGraphics(bytes)) return Engine::Answered<Result>(*bad, done);
  KWELO_REFUSE_CLOSED(Result);
  return engine_->Submit<Result>(
      [bytes = std::move(bytes)](Terminal& t, const JobContext&) { return t.WriteGraphics(bytes); }, std::move(done));
}

Pending<KeysReport> AsyncTerminal::ReadKeys(Done<KeysReport> done) {
  KWELO_REFUSE_CLOSED(KeysReport);
  return engine_->Submit<KeysReport>([](Terminal& t, const JobContext&) { return t.ReadKeys(); }, std::move(done));
}

Pending<UploadReport> AsyncTerminal::Show(const DisplayImage& image, ShowOptions options, Done<UploadReport> done) {
  KWELO_REFUSE_CLOSED(UploadReport);
  return engine_->Submit<UploadReport>(
      [image, options = std::move(options)](Terminal& t, const JobContext& context) {
        return t.Show(image, Engine::Stoppable(options, context));
      },
      std::move(done));
}

Pending<UploadReport> AsyncTerminal::Update(const DisplayImage& image, ShowOptions options, Done<UploadReport> done) {
  KWELO_REFUSE_CLOSED(UploadReport);
  return engine_->Submit<UploadReport>(
      [image, options = std::move(options)](Terminal& t, const JobContext& context) {
        return t.Update(image, Engine::Stoppable(options, context));
      },
      std::move(done));
}

Pending<UploadReport> AsyncTerminal::ShowLatest(const DisplayImage& image, Done<UploadReport> done) {
  KWELO_REFUSE_CLOSED(UploadReport);
  // Update with no progress function of the caller's, so only a cancellation stops it through
  // progress.
  return engine_->Submit<UploadReport>(
      [image](Terminal& t, const JobContext& context) { return t.Update(image, Engine::Stoppable({}, context)); },
      std::move(done), kPictureSlot);
}

Pending<TextReport> AsyncTerminal::ShowText(std::string utf8_text, int first_row, bool clear, Done<TextReport> done) {
  if (auto bad = detail::CheckFirstRow(first_row)) return Engine::Answered<TextReport>(*bad, done);
  KWELO_REFUSE_CLOSED(TextReport);
  return engine_->Submit<TextReport>(
      [text = std::move(utf8_text), first_row, clear](Terminal& t, const JobContext& context) {
        // Returns true to go on; the context it refers to lives until the job returns.
        return t.ShowText(text, first_row, clear, [&context] { return !context.Cancelled(); });
      },
      std::move(done));
}

Pending<Result> AsyncTerminal::SwitchDevice(std::string device_path, Done<Result> done) {
  if (auto bad = detail::CheckDevicePath(device_path)) return Engine::Answered<Result>(*bad, done);
  KWELO_REFUSE_CLOSED(Result);
  // A plain pointer, so that a task waiting in the engine's own queue does not own the engine.
  Engine* engine = engine_.get();
  return engine_->Submit<Result>(
      [engine, path = std::move(device_path)](Terminal& t, const JobContext&) {
        const Result switched = t.SwitchDevice(path);
        // Locked only for the assignment, so DevicePath does not wait while the port is switched.
        // The path is stored whatever the result was.
        const std::lock_guard lock(engine->mutex);
        engine->path = path;
        return switched;
      },
      std::move(done));
}

Pending<Result> AsyncTerminal::Run(Job job, Done<Result> done) {
  // Calling an empty std::function would throw on the thread; it is refused here instead.
  if (!job) return Engine::Answered<Result>(Result::InvalidArgument("job: empty"), done);
  KWELO_REFUSE_CLOSED(Result);
  return engine_->Submit<Result>(std::move(job), std::move(done));
}

Pending<Result> AsyncTerminal::RunLatest(Job job, Done<Result> done) {
  if (!job) return Engine::Answered<Result>(Result::InvalidArgument("job: empty"), done);
  KWELO_REFUSE_CLOSED(Result);
  // Differs from Run only in the slot, by which a newer job replaces one still waiting.
  return engine_->Submit<Result>(std::move(job), std::move(done), kJobSlot);
}

#undef KWELO_REFUSE_CLOSED

void AsyncTerminal::PollKeys(std::chrono::milliseconds interval) {
  // An interval of zero stops the polling.
  if (engine_) engine_->queue.SetKeyInterval(interval);
}

void AsyncTerminal::CancelQueued() {
  if (engine_) engine_->queue.CancelQueued();
}

void AsyncTerminal::CancelAll() {
  if (engine_) engine_->queue.CancelAll();
}

bool AsyncTerminal::Idle() const {
  return !engine_ || engine_->queue.Idle();
}

bool AsyncTerminal::WaitIdle(std::chrono::nanoseconds timeout) const {
  // Without an engine there is nothing to wait for, which counts as idle.
  return !engine_ || engine_->queue.WaitIdle(timeout);
}

void AsyncTerminal::Close() {
  if (!engine_) return;
  // Set before the queue is closed, so new requests are turned away from here on. The engine
  // itself is kept, and DevicePath still answers after a close.
  engine_->closed = true;
  engine_->queue.Close();
}

}  // namespace kwelo
