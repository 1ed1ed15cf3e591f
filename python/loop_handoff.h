// What another thread hands to an asyncio event loop: a call run on the
// loop's thread by call_soon_threadsafe, with the GIL taken by the thread
// that hands it over, and nothing once the interpreter is finalizing (a
// thread that takes the GIL then is ended on the spot).
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <utility>

namespace kwelo::python {

namespace py = pybind11;

// The interpreter is shutting down: no thread of ours may take the GIL.
bool Finalizing();

// The loop running on this thread; RuntimeError without one.
py::object RunningLoop();

// With the GIL held: call(args...) on the loop's thread, soon. A loop that
// has closed meanwhile takes nothing (false), and nobody waits there any more.
template <typename... Args>
bool Post(const py::object& loop, const py::object& call, Args&&... args) {
  try {
    loop.attr("call_soon_threadsafe")(call, std::forward<Args>(args)...);
    return true;
  } catch (py::error_already_set&) {
    return false;
  }
}

// A Python-side object that a thread without the GIL may hold and let go:
// whoever takes it does so with the GIL; released by the last holder, the
// GIL is taken for it.
template <typename T>
class GilHeld {
 public:
  explicit GilHeld(std::shared_ptr<T> value) : value_(std::move(value)) {}
  GilHeld(const GilHeld&) = delete;
  GilHeld& operator=(const GilHeld&) = delete;
  ~GilHeld() {
    if (!value_) return;
    if (Finalizing()) {
      // Too late to release Python objects: left to the process's end.
      new std::shared_ptr<T>(std::move(value_));
      return;
    }
    py::gil_scoped_acquire gil;
    value_.reset();
  }
  // With the GIL held: the object, once; empty afterwards.
  std::shared_ptr<T> Take() { return std::move(value_); }
  // With the GIL held.
  const std::shared_ptr<T>& Peek() const { return value_; }

 private:
  std::shared_ptr<T> value_;
};

}  // namespace kwelo::python
