#include "terminal.h"

#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "arguments.h"
#include "call_arguments.h"
#include "errors.h"
#include "kwelo/terminal.h"

namespace kwelo::python {

namespace {

// One call into the library from Python: what the callbacks raised while it
// ran, raised again once it returns. The callbacks run on the calling
// thread, so they find their call through a thread-local pointer.
class Call {
 public:
  // Calls nest: a callback may use another Terminal on the same thread, whose Call then becomes
  // current. Saving the outer pointer lets the destructor put it back, so later callbacks of the
  // outer call find the right one.
  Call() : outer_(current_) { current_ = this; }
  ~Call() { current_ = outer_; }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  static Call* Current() { return current_; }
  // The first exception a callback raised is the one the call raises.
  void Keep(std::exception_ptr error) {
    // Later exceptions are dropped, as they may be mere consequences of the first.
    if (!error_) error_ = std::move(error);
  }
  bool Failed() const { return static_cast<bool>(error_); }
  void RaiseKept() {
    // Empties the slot before rethrowing, so the same exception is not raised twice.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  static thread_local Call* current_;
  Call* outer_;
  std::exception_ptr error_;
};

thread_local Call* Call::current_ = nullptr;

// Counts the calls running on a Terminal, so close() can refuse to pull the
// port from under one.
class InUse {
 public:
  explicit InUse(std::atomic<int>& calls) : calls_(calls) { ++calls_; }
  ~InUse() { --calls_; }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

 private:
  std::atomic<int>& calls_;
};

class PyTerminal {
 public:
  PyTerminal(py::object path, py::object echo) {
    path_ = DeviceArgument(path);
    OpenOptions options;
    options.echo = BoolArgument(echo, "echo");
    OpenResult opened;
    {
      py::gil_scoped_release release;
      opened = Terminal::Open(path_, options);
    }
    if (!opened) RaiseOpenError(opened.error, path_);
    terminal_.emplace(std::move(*opened.terminal));
    terminal_->SetObserver([this](const ExchangeRecord& record) { Observe(record); });
  }

  PyTerminal(const PyTerminal&) = delete;
  PyTerminal& operator=(const PyTerminal&) = delete;

  // Decodes with the file system encoding, so a path that is not valid UTF-8 still comes back as a
  // str that Python can open.
  py::str Path() const {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(path_.data(), static_cast<Py_ssize_t>(path_.size())));
  }
  bool Echo() const { return terminal_->Options().echo; }
  bool Closed() const { return closed_; }

  // The GIL is held from the test to the end, and Run raises the count before it lets the GIL go,
  // so no call can start in between. A callback that calls close() on its own Terminal is refused
  // too, because the call it runs under is still counted.
  void Close() {
    // Everything else is guarded by the library; closing under another
    // thread's exchange is refused here.
    if (calls_.load() > 0) {
      // Throws, so the port stays open and `closed_` stays false.
      RaiseIfFailed(Result::Busy());
    }
    terminal_->Close();
    closed_ = true;
  }

  const py::object& OnExchange() const { return on_exchange_; }
  void ForgetOnExchange() {
    // Lowered first: from here on Observe returns without asking for the GIL, and releasing the
    // callback below may run Python code.
    observed_ = false;
    on_exchange_ = py::none();
  }
  void SetOnExchange(py::handle callback) {
    // If the argument is refused, the exception leaves before the assignment, and the former
    // callback stays in force along with its flag.
    on_exchange_ = CallableArgument(callback, "on_exchange");
    observed_ = !on_exchange_.is_none();
  }

  void Reset() {
    Run([this] { return terminal_->Reset(); });
  }
  void Clear() {
    Run([this] { return terminal_->Clear(); });
  }
  void Video(py::handle inverse) {
    const bool value = VideoArgument(inverse);
    Run([&] { return terminal_->SetVideo(value); });
  }
  void SetCursorStyle(py::handle style) {
    const CursorStyle value = CursorStyleArgument(style);
    Run([&] { return terminal_->SetCursorStyle(value); });
  }
  void TextCursor(py::handle x, py::handle y) {
    const CursorPlace place = CursorArguments(x, y);
    Run([&] { return terminal_->SetTextCursor(place.x, place.y); });
  }
  void GraphicsCursor(py::handle x, py::handle y) {
    const CursorPlace place = CursorArguments(x, y);
    Run([&] { return terminal_->SetGraphicsCursor(place.x, place.y); });
  }

  py::bytes Print(py::handle text) {
    const std::string utf8 = PrintArgument(text);
    PrintReport report;
    Run([&] { return (report = terminal_->Print(utf8)).result; });
    return py::bytes(report.sent);
  }

  void WriteGraphics(py::handle data) {
    const std::vector<std::uint8_t> bytes = GraphicsArgument(data);
    Run([&] { return terminal_->WriteGraphics(bytes); });
  }

  py::bytes ReadKeys() {
    KeysReport report;
    // On failure Run throws, so the keys below come from an accepted reply and not from a report
    // that was never filled.
    Run([&] { return (report = terminal_->ReadKeys()).result; });
    return py::bytes(reinterpret_cast<const char*>(report.keys.data()), report.keys.size());
  }

  int Show(py::handle picture, py::object fit, py::object threshold, py::object dither, py::object invert,
           py::object grey, py::handle changed, py::handle home, py::handle progress) {
    const ShowCall call = ShowArguments(
        picture, {std::move(fit), std::move(threshold), std::move(dither), std::move(invert), std::move(grey)}, changed,
        home, progress);
    ShowOptions options;
    options.home = call.home;
    options.progress = [&callback = call.progress](int sent, int total) {
      py::gil_scoped_acquire gil;
      Call* current = Call::Current();
      if (current->Failed()) return false;
      try {
        // Ctrl-C stops the upload between chunks.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (!callback.is_none()) callback(sent, total);
      } catch (...) {
        current->Keep(std::current_exception());
        return false;
      }
      return true;
    };
    UploadReport report;
    Run([&] {
      return (report = call.changed ? terminal_->Update(call.image, options) : terminal_->Show(call.image, options))
          .result;
    });
    return report.exchanges;
  }

  void TextPage(py::handle text, py::handle row, py::handle clear) {
    const TextPageCall call = TextPageArguments(text, row, clear);
    Run([&] { return terminal_->ShowText(call.text, call.row, call.clear).result; });
  }

 private:
  // Runs one library call without the GIL; then raises what a callback
  // raised, else what became of the call.
  template <typename Action>
  void Run(Action action) {
    // Stands outside the inner block so that it is current for the whole action and still holds
    // the callback's exception afterwards.
    Call call;
    Result result;
    {
      // Declared before the release, so it is destroyed after it: the count rises before the GIL
      // is dropped and falls once it is held again. Swapping the two lines would open a gap in
      // which Close could see zero while a call is running.
      const InUse in_use(calls_);
      py::gil_scoped_release release;
      result = action();
    }
    // Comes before the result check, because a callback that stops an upload also spoils its
    // result, and the caller should see the cause. It can also raise after an accepted exchange,
    // so an exception from here does not mean that nothing was sent.
    call.RaiseKept();
    RaiseIfFailed(result, path_);
  }

  // Called by the library on the thread that made the exchange, with the GIL released by Run.
  void Observe(const ExchangeRecord& record) {
    if (!observed_) return;  // the GIL is not taken for nothing
    py::gil_scoped_acquire gil;
    // Takes its own reference, so a callback that replaces or clears on_exchange does not free the
    // callable that is running.
    const py::object callback = on_exchange_;
    // Another thread may have cleared the callback between the flag test and the GIL being taken.
    if (callback.is_none()) return;
    try {
      callback(py::bytes(reinterpret_cast<const char*>(record.request.data()), record.request.size()),
               py::bytes(reinterpret_cast<const char*>(record.reply.data()), record.reply.size()), record.result,
               std::chrono::duration<double>(record.duration).count());
    } catch (...) {
      // Just recorded here, since the exchange is already over. During an upload, the progress
      // function sees it through Failed and stops.
      if (Call* call = Call::Current()) call->Keep(std::current_exception());
    }
  }

  std::string path_;
  // Filled once the open has succeeded. The methods dereference it without a test, which holds
  // because a failed constructor leaves no object.
  std::optional<Terminal> terminal_;
  // Read and changed with the GIL held. `observed_` mirrors whether it is set.
  py::object on_exchange_ = py::none();
  // Atomic because Observe reads it before taking the GIL, while another thread may be setting the
  // callback.
  std::atomic<bool> observed_{false};
  std::atomic<int> calls_{0};
  bool closed_ = false;
};

// The Terminal inside a Python instance, or none while it is not built
// (the collector may look at an instance whose __init__ is still running).
PyTerminal* Inside(PyObject* instance) {
  auto* object = reinterpret_cast<py::detail::instance*>(instance);
  const py::detail::value_and_holder value = object->get_value_and_holder();
  return value && value.holder_constructed() ? value.value_ptr<PyTerminal>() : nullptr;
}

// A callback that refers back to its Terminal (a closure over it) makes a
// cycle; the collector breaks it, so the port is released with the last
// other reference.
void CollectCycles(PyHeapTypeObject* heap_type) {
  PyTypeObject* type = &heap_type->ht_type;
  // Without this flag the collector would not track instances, and the two functions below would
  // not be used.
  type->tp_flags |= Py_TPFLAGS_HAVE_GC;
  type->tp_traverse = [](PyObject* instance, visitproc visit, void* arg) {
    // Instances of a heap type own a reference to their type, so it is reported as well. Py_VISIT
    // returns from the function by itself when the visitor gives a nonzero result.
    Py_VISIT(Py_TYPE(instance));
    // OnExchange returns a reference to the member, so no count changes during traversal, which
    // the collector's arithmetic relies on.
    if (PyTerminal* terminal = Inside(instance)) Py_VISIT(terminal->OnExchange().ptr());
    return 0;
  };
  // Dropping the callback is enough to break the cycle, and the instance is then freed by ordinary
  // reference counting.
  type->tp_clear = [](PyObject* instance) {
    if (PyTerminal* terminal = Inside(instance)) terminal->ForgetOnExchange();
    return 0;
  };
}

}  // namespace

// The class under kwelo.Terminal (python/kwelo/_terminal.py), which holds the
// signatures and the documentation.
void DefineTerminal(py::module_& module) {
  using namespace pybind11::literals;
  py::class_<PyTerminal>(module, "Terminal", py::custom_type_setup(CollectCycles))
      .def(py::init<py::object, py::object>(), "path"_a, py::kw_only(), "echo"_a = false)
      .def_property_readonly("path", &PyTerminal::Path)
      .def_property_readonly("echo", &PyTerminal::Echo)
      .def_property_readonly("closed", &PyTerminal::Closed)
      .def("close", &PyTerminal::Close)
      .def_property("on_exchange", &PyTerminal::OnExchange, &PyTerminal::SetOnExchange)
      .def("reset", &PyTerminal::Reset)
      .def("clear", &PyTerminal::Clear)
      .def("video", &PyTerminal::Video, "inverse"_a)
      .def("cursor_style", &PyTerminal::SetCursorStyle, "style"_a)
      .def("text_cursor", &PyTerminal::TextCursor, "x"_a, "y"_a)
      .def("graphics_cursor", &PyTerminal::GraphicsCursor, "x"_a, "y"_a)
      .def("print", &PyTerminal::Print, "text"_a)
      .def("write_graphics", &PyTerminal::WriteGraphics, "data"_a)
      .def("read_keys", &PyTerminal::ReadKeys)
      .def("show", &PyTerminal::Show, "picture"_a, py::kw_only(), "fit"_a = false, "threshold"_a = py::none(),
           "dither"_a = py::none(), "invert"_a = false, "grey"_a = false, "changed"_a = false, "home"_a = true,
           "progress"_a = py::none())
      .def("text_page", &PyTerminal::TextPage, "text"_a, py::kw_only(), "row"_a = 0, "clear"_a = false)
      .def("__repr__", [](const PyTerminal& self) {
        return "<kwelo.Terminal " + py::repr(self.Path()).cast<std::string>() + (self.Closed() ? " closed>" : ">");
      });
}

}  // namespace kwelo::python
