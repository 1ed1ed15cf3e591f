#include "async_terminal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arguments.h"
#include "call_arguments.h"
#include "errors.h"
#include "kwelo/async_terminal.h"
#include "loop_handoff.h"

namespace kwelo::python {

namespace {

const Result& ResultOf(const Result& result) {
  return result;
}
template <typename Report>
const Result& ResultOf(const Report& report) {
  return report.result;
}

py::bytes Bytes(std::span<const std::uint8_t> bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct Shared;

// One request's future on its loop. What a callback of the request raised
// on the loop (on_exchange, progress) stops the request, and its await
// raises that instead of the answer. Bound (as _kwelo._Request) so that
// its methods go to the loop without a function made for each.
struct Waiter {
  std::uint64_t id = 0;  // 0: answered at once, without a turn on the thread
  py::object loop;
  py::object future;
  py::object progress = py::none();
  py::object raised = py::none();
  std::function<void()> cancel;  // the request's handle
  std::weak_ptr<Shared> shared;

  bool Settled() const { return future.attr("done")().cast<bool>(); }
  void Fail(const py::error_already_set& error) {
    if (raised.is_none()) raised = error.value();
    if (cancel) cancel();
  }
  // On the loop's thread, after every event of the request.
  void Settle(int settlement, const py::object& value);
  // The future's done callback: cancelled (its task was), it cancels the request.
  void FutureDone(py::handle done) {
    if (cancel && done.attr("cancelled")().cast<bool>()) cancel();
  }
  void Progress(int sent, int total) {
    if (!raised.is_none() || Settled()) return;
    try {
      progress(sent, total);
    } catch (const py::error_already_set& error) {
      Fail(error);
    }
  }
};

// How a request's future is settled.
enum Settlement { kValue, kError, kCancelled };

// What a terminal shares with the calls and events on its thread. The
// Python objects are touched with the GIL held only, and Forget() lets them
// go before the last holder (which may be the terminal's thread) drops this.
// Bound (as _kwelo._AsyncLine) for the calls it hands to the loop.
struct Shared {
  struct KeyStream {
    std::uint64_t token = 0;
    py::object loop, sink;
    std::chrono::milliseconds interval{};
  };

  std::string path;
  std::atomic<bool> observed{false};  // on_exchange is set: events take the GIL for it
  std::atomic<bool> watching{false};  // a key stream runs
  py::object on_exchange = py::none();
  // The loop of the latest call: where the events of no request (key polls) go.
  py::object loop = py::none();
  std::unordered_map<std::uint64_t, std::shared_ptr<Waiter>> waiters;
  std::vector<KeyStream> streams;
  std::uint64_t next_token = 1;

  void Forget() {
    observed = false;
    watching = false;
    on_exchange = py::none();
    loop = py::none();
    waiters.clear();
    streams.clear();
  }

  // A key code, or the error that ends every stream.
  void ToStreams(const py::object& item) const {
    for (const KeyStream& stream : streams) Post(stream.loop, stream.sink, item);
  }

  // On the loop's thread: on_exchange with the exchange as Terminal's
  // observer gives it. What it raises goes to the request the exchange
  // belongs to, or for a key poll to the key streams.
  void Exchange(std::uint64_t id, const py::bytes& request, const py::bytes& reply, int code, double seconds) {
    const py::object callback = on_exchange;
    if (callback.is_none()) return;
    try {
      callback(request, reply, code, seconds);
    } catch (const py::error_already_set& error) {
      if (const auto found = waiters.find(id); found != waiters.end()) {
        found->second->Fail(error);
      } else if (!streams.empty()) {
        ToStreams(error.value());
      } else {
        throw;  // asyncio reports it as a callback's error
      }
    }
  }
};

void Waiter::Settle(int settlement, const py::object& value) {
  if (const std::shared_ptr<Shared> line = shared.lock()) line->waiters.erase(id);
  if (Settled()) return;  // its task was cancelled
  if (!raised.is_none()) {
    future.attr("set_exception")(raised);
  } else if (settlement == kValue) {
    future.attr("set_result")(value);
  } else if (settlement == kError) {
    future.attr("set_exception")(value);
  } else {
    future.attr("cancel")();
  }
}

// From the terminal's thread, with the GIL: the exchange to on_exchange, on
// the loop of its request.
void PostExchange(const std::shared_ptr<Shared>& shared, const Event& event) {
  py::object loop = shared->loop;
  if (const auto found = shared->waiters.find(event.request); found != shared->waiters.end()) {
    loop = found->second->loop;
  }
  if (loop.is_none()) return;
  Post(loop, py::cast(shared).attr("exchange"), event.request, Bytes(event.frame), Bytes(event.reply),
       event.result.code(), std::chrono::duration<double>(event.duration).count());
}

// On the terminal's thread, without the GIL: only what somebody waits for
// takes it.
void OnEvent(const std::shared_ptr<Shared>& shared, const Event& event) {
  const bool replied = event.kind == Event::Kind::Replied;
  const bool observed = replied && shared->observed;
  const bool poll_failed = replied && event.request == 0 && !event.result.ok();
  const bool for_streams =
      shared->watching && (event.kind == Event::Kind::Key || event.kind == Event::Kind::DeviceGone || poll_failed);
  if ((!observed && !for_streams) || Finalizing()) return;
  py::gil_scoped_acquire gil;
  try {
    if (observed) PostExchange(shared, event);
    if (for_streams) {
      if (event.kind == Event::Kind::Key) {
        shared->ToStreams(py::int_(event.key));
      } else {
        const Result gone = Result::DeviceGone(event.device);
        shared->ToStreams(ExceptionFor(event.kind == Event::Kind::DeviceGone ? gone : event.result, shared->path));
      }
    }
  } catch (const py::error_already_set&) {
    // Out of memory on the way: this event is lost, the request goes on.
  }
}

// On the terminal's thread: progress(sent, total) on the request's loop.
void PostProgress(GilHeld<Waiter>& slot, int sent, int total) {
  if (Finalizing()) return;
  py::gil_scoped_acquire gil;
  const std::shared_ptr<Waiter>& waiter = slot.Peek();
  if (!waiter) return;
  try {
    Post(waiter->loop, py::cast(waiter).attr("progress"), sent, total);
  } catch (const py::error_already_set&) {
  }
}

class PyAsyncTerminal;

// The terminals not closed yet: closed at the interpreter's exit, before
// their threads could be stranded waiting for a GIL that is gone.
std::set<PyAsyncTerminal*>& OpenTerminals() {
  static std::set<PyAsyncTerminal*> open;
  return open;
}

class PyAsyncTerminal {
 public:
  PyAsyncTerminal(py::object path, py::object echo) : shared_(std::make_shared<Shared>()) {
    shared_->path = DeviceArgument(path);
    OpenOptions options;
    options.echo = BoolArgument(echo, "echo");
    AsyncOpenResult opened;
    {
      py::gil_scoped_release release;
      opened = AsyncTerminal::Open(shared_->path, options);
    }
    if (!opened) RaiseOpenError(opened.error, shared_->path);
    echo_ = options.echo;
    terminal_.emplace(std::move(*opened.terminal));
    terminal_->SetEvents([shared = shared_](const Event& event) { OnEvent(shared, event); });
    OpenTerminals().insert(this);
  }

  PyAsyncTerminal(const PyAsyncTerminal&) = delete;
  PyAsyncTerminal& operator=(const PyAsyncTerminal&) = delete;
  ~PyAsyncTerminal() {
    Close();
    shared_->Forget();
  }

  py::str Path() const {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(shared_->path.data(), static_cast<Py_ssize_t>(shared_->path.size())));
  }
  bool Echo() const { return echo_; }
  bool Closed() const { return closed_; }

  // Queued requests answer Cancelled, the exchange under way is finished,
  // the port released; the key streams end with NotOpen.
  void Close() {
    if (closed_ || !terminal_) return;
    closed_ = true;
    OpenTerminals().erase(this);
    shared_->ToStreams(ExceptionFor(Result::NotOpen()));
    shared_->streams.clear();
    shared_->watching = false;
    py::gil_scoped_release release;
    terminal_->Close();
  }

  static void CloseAll() {
    while (!OpenTerminals().empty()) (*OpenTerminals().begin())->Close();
  }

  const py::object& OnExchange() const { return shared_->on_exchange; }
  void SetOnExchange(py::handle callback) {
    shared_->on_exchange = CallableArgument(callback, "on_exchange");
    shared_->observed = !shared_->on_exchange.is_none();
  }
  void ForgetOnExchange() {
    shared_->observed = false;
    shared_->on_exchange = py::none();
  }

  py::object Reset() {
    return Queue<Result>([this](Done<Result> done, const Slot&) { return terminal_->Reset(std::move(done)); }, Nothing);
  }
  py::object Clear() {
    return Queue<Result>([this](Done<Result> done, const Slot&) { return terminal_->Clear(std::move(done)); }, Nothing);
  }
  py::object Video(py::handle inverse) {
    const bool value = VideoArgument(inverse);
    return Queue<Result>([&](Done<Result> done, const Slot&) { return terminal_->SetVideo(value, std::move(done)); },
                         Nothing);
  }
  py::object SetCursorStyle(py::handle style) {
    const CursorStyle value = CursorStyleArgument(style);
    return Queue<Result>(
        [&](Done<Result> done, const Slot&) { return terminal_->SetCursorStyle(value, std::move(done)); }, Nothing);
  }
  py::object TextCursor(py::handle x, py::handle y) {
    const CursorPlace place = CursorArguments(x, y);
    return Queue<Result>(
        [&](Done<Result> done, const Slot&) { return terminal_->SetTextCursor(place.x, place.y, std::move(done)); },
        Nothing);
  }
  py::object GraphicsCursor(py::handle x, py::handle y) {
    const CursorPlace place = CursorArguments(x, y);
    return Queue<Result>(
        [&](Done<Result> done, const Slot&) { return terminal_->SetGraphicsCursor(place.x, place.y, std::move(done)); },
        Nothing);
  }
  py::object Print(py::handle text) {
    std::string utf8 = PrintArgument(text);
    return Queue<PrintReport>(
        [&](Done<PrintReport> done, const Slot&) { return terminal_->Print(std::move(utf8), std::move(done)); },
        [](const PrintReport& report) -> py::object { return py::bytes(report.sent); });
  }
  py::object WriteGraphics(py::handle data) {
    std::vector<std::uint8_t> bytes = GraphicsArgument(data);
    return Queue<Result>(
        [&](Done<Result> done, const Slot&) { return terminal_->WriteGraphics(std::move(bytes), std::move(done)); },
        Nothing);
  }
  py::object ReadKeys() {
    return Queue<KeysReport>(
        [this](Done<KeysReport> done, const Slot&) { return terminal_->ReadKeys(std::move(done)); },
        [](const KeysReport& report) -> py::object { return Bytes(report.keys); });
  }
  py::object Show(py::handle picture, py::object fit, py::object threshold, py::object dither, py::object invert,
                  py::object grey, py::handle changed, py::handle home, py::handle progress) {
    ShowCall call = ShowArguments(
        picture, {std::move(fit), std::move(threshold), std::move(dither), std::move(invert), std::move(grey)}, changed,
        home, progress);
    const bool with_progress = !call.progress.is_none();
    return Queue<UploadReport>(
        [&](Done<UploadReport> done, const Slot& slot) {
          ShowOptions options;
          options.home = call.home;
          if (with_progress) {
            options.progress = [slot](int sent, int total) {
              PostProgress(*slot, sent, total);
              return true;
            };
          }
          return call.changed ? terminal_->Update(call.image, std::move(options), std::move(done))
                              : terminal_->Show(call.image, std::move(options), std::move(done));
        },
        [](const UploadReport& report) -> py::object { return py::int_(report.exchanges); }, call.progress);
  }
  py::object TextPage(py::handle text, py::handle row, py::handle clear) {
    TextPageCall call = TextPageArguments(text, row, clear);
    return Queue<TextReport>(
        [&](Done<TextReport> done, const Slot&) {
          return terminal_->ShowText(std::move(call.text), call.row, call.clear, std::move(done));
        },
        [](const TextReport&) { return py::object(py::none()); });
  }

  // A key stream: sink(code) for each key as it comes, on the running loop;
  // sink(error) once, and nothing after it, when a poll fails or the device
  // goes. The key buffer is read at once, then polled every interval (the
  // shortest of the streams running).
  std::uint64_t WatchKeys(py::handle interval, py::object sink) {
    const double seconds = KeyIntervalArgument(interval);
    if (closed_) RaiseIfFailed(Result::NotOpen());
    const py::object loop = RunningLoop();
    const std::uint64_t token = shared_->next_token++;
    shared_->streams.push_back({token, loop, std::move(sink), std::chrono::milliseconds(std::lround(seconds * 1000))});
    shared_->watching = true;
    shared_->loop = loop;
    PollAtShortestInterval();
    // Polls that fail to open a device gone already say nothing: this read does.
    terminal_->ReadKeys([shared = shared_](const KeysReport& report) {
      if (report.result.outcome() == kwelo::Outcome::Cancelled || Finalizing()) return;
      py::gil_scoped_acquire gil;
      try {
        if (!report.result.ok()) {
          shared->ToStreams(ExceptionFor(report.result, shared->path));
          return;
        }
        for (const std::uint8_t key : report.keys) {
          if (key != 0) shared->ToStreams(py::int_(key));
        }
      } catch (const py::error_already_set&) {
      }
    });
    return token;
  }

  void UnwatchKeys(std::uint64_t token) {
    std::erase_if(shared_->streams, [token](const Shared::KeyStream& stream) { return stream.token == token; });
    shared_->watching = !shared_->streams.empty();
    PollAtShortestInterval();
  }

 private:
  using Slot = std::shared_ptr<GilHeld<Waiter>>;

  static py::object Nothing(const Result&) { return py::none(); }

  void PollAtShortestInterval() {
    if (closed_) return;
    std::chrono::milliseconds shortest{0};
    for (const Shared::KeyStream& stream : shared_->streams) {
      if (shortest.count() == 0 || stream.interval < shortest) shortest = stream.interval;
    }
    terminal_->PollKeys(shortest);
  }

  // Queues one request (submit hands the callback to the library) and
  // returns the future its answer settles: value(report) when accepted,
  // the kwelo error when not, cancelled when the request was. Cancelling
  // the future cancels the request.
  template <typename Report, typename Submit, typename Value>
  py::object Queue(Submit submit, Value value, py::object progress = py::none()) {
    const py::object loop = RunningLoop();
    auto waiter = std::make_shared<Waiter>();
    waiter->loop = loop;
    waiter->future = loop.attr("create_future")();
    waiter->progress = std::move(progress);
    waiter->shared = shared_;
    const Slot slot = std::make_shared<GilHeld<Waiter>>(waiter);
    shared_->loop = loop;
    Done<Report> done = [slot, shared = shared_, value](const Report& report) {
      if (Finalizing()) return;
      py::gil_scoped_acquire gil;
      const std::shared_ptr<Waiter> taken = slot->Take();
      if (!taken) return;
      try {
        const Result& result = ResultOf(report);
        int settlement = kValue;
        py::object answer = py::none();
        if (result.ok()) {
          answer = value(report);
        } else if (result.outcome() == kwelo::Outcome::Cancelled) {
          settlement = kCancelled;
        } else {
          settlement = kError;
          answer = ExceptionFor(result, shared->path);
        }
        if (!Post(taken->loop, py::cast(taken).attr("settle"), settlement, answer)) {
          shared->waiters.erase(taken->id);  // its loop is gone
        }
      } catch (const py::error_already_set&) {
      }
    };
    const Pending<Report> pending = submit(std::move(done), slot);
    waiter->id = pending.Id();
    waiter->cancel = [pending] { pending.Cancel(); };
    if (waiter->id != 0) shared_->waiters[waiter->id] = waiter;
    waiter->future.attr("add_done_callback")(py::cast(waiter).attr("future_done"));
    return waiter->future;
  }

  std::shared_ptr<Shared> shared_;
  std::optional<AsyncTerminal> terminal_;
  bool echo_ = false;
  bool closed_ = false;
};

PyAsyncTerminal* Inside(PyObject* instance) {
  auto* object = reinterpret_cast<py::detail::instance*>(instance);
  const py::detail::value_and_holder value = object->get_value_and_holder();
  return value && value.holder_constructed() ? value.value_ptr<PyAsyncTerminal>() : nullptr;
}

// on_exchange may refer back to its terminal: the collector breaks the cycle.
void CollectCycles(PyHeapTypeObject* heap_type) {
  PyTypeObject* type = &heap_type->ht_type;
  type->tp_flags |= Py_TPFLAGS_HAVE_GC;
  type->tp_traverse = [](PyObject* instance, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(instance));
    if (PyAsyncTerminal* terminal = Inside(instance)) Py_VISIT(terminal->OnExchange().ptr());
    return 0;
  };
  type->tp_clear = [](PyObject* instance) {
    if (PyAsyncTerminal* terminal = Inside(instance)) terminal->ForgetOnExchange();
    return 0;
  };
}

}  // namespace

// The class under kwelo.AsyncTerminal (python/kwelo/_async.py), which holds
// the signatures and the documentation.
void DefineAsyncTerminal(py::module_& module) {
  using namespace pybind11::literals;
  py::class_<Waiter, std::shared_ptr<Waiter>>(module, "_Request")
      .def("settle", &Waiter::Settle)
      .def("future_done", &Waiter::FutureDone)
      .def("progress", &Waiter::Progress);
  py::class_<Shared, std::shared_ptr<Shared>>(module, "_AsyncLine").def("exchange", &Shared::Exchange);
  py::class_<PyAsyncTerminal>(module, "AsyncTerminal", py::custom_type_setup(CollectCycles))
      .def(py::init<py::object, py::object>(), "path"_a, py::kw_only(), "echo"_a = false)
      .def_property_readonly("path", &PyAsyncTerminal::Path)
      .def_property_readonly("echo", &PyAsyncTerminal::Echo)
      .def_property_readonly("closed", &PyAsyncTerminal::Closed)
      .def("close", &PyAsyncTerminal::Close)
      .def_property("on_exchange", &PyAsyncTerminal::OnExchange, &PyAsyncTerminal::SetOnExchange)
      .def("reset", &PyAsyncTerminal::Reset)
      .def("clear", &PyAsyncTerminal::Clear)
      .def("video", &PyAsyncTerminal::Video, "inverse"_a)
      .def("cursor_style", &PyAsyncTerminal::SetCursorStyle, "style"_a)
      .def("text_cursor", &PyAsyncTerminal::TextCursor, "x"_a, "y"_a)
      .def("graphics_cursor", &PyAsyncTerminal::GraphicsCursor, "x"_a, "y"_a)
      .def("print", &PyAsyncTerminal::Print, "text"_a)
      .def("write_graphics", &PyAsyncTerminal::WriteGraphics, "data"_a)
      .def("read_keys", &PyAsyncTerminal::ReadKeys)
      .def("show", &PyAsyncTerminal::Show, "picture"_a, py::kw_only(), "fit"_a = false, "threshold"_a = py::none(),
           "dither"_a = py::none(), "invert"_a = false, "grey"_a = false, "changed"_a = false, "home"_a = true,
           "progress"_a = py::none())
      .def("text_page", &PyAsyncTerminal::TextPage, "text"_a, py::kw_only(), "row"_a = 0, "clear"_a = false)
      .def("watch_keys", &PyAsyncTerminal::WatchKeys, "interval"_a, "sink"_a)
      .def("unwatch_keys", &PyAsyncTerminal::UnwatchKeys, "token"_a)
      .def("__repr__", [](const PyAsyncTerminal& self) {
        return "<kwelo.AsyncTerminal " + py::repr(self.Path()).cast<std::string>() + (self.Closed() ? " closed>" : ">");
      });
  // Before the interpreter finalizes, while the threads can still take the GIL.
  py::module_::import("atexit").attr("register")(py::cpp_function(&PyAsyncTerminal::CloseAll));
}

}  // namespace kwelo::python
