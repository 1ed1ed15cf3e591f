/*
 * Defines the module's exception classes by running Python source, and turns failed results into
 * raised instances of them. DefineErrors must run first, since the classes are looked up by name
 * in the stored module whenever one is needed. Failures to open a port take their own path, as
 * those exceptions also carry an error number and a file name.
 */
#include "errors.h"

#include <pybind11/eval.h>

namespace kwelo::python {

namespace {

// Plain Python classes: their docstrings, constructors and pickling are
// Python's own.
constexpr const char* kErrorClasses = R"(
class Error(Exception):
    """An exchange with the terminal did not go through; the kinds below tell why."""

class NoReply(Error):
    """No reply came within the time limit (300 ms)."""

class InvalidReply(Error):
    """Bytes came, but not one whole valid reply frame; the message says when
    they were the request itself (an adapter that echoes what it sends)."""

class Refused(Error):
    """The terminal answered with a status other than 00; it is in .status."""
    def __init__(self, message, status):
        super().__init__(message)
        self.status = status
    def __reduce__(self):
        return (type(self), (str(self), self.status))

class DeviceGone(Error):
    """The device hung up. The next call opens the same path again."""

class NotOpen(Error):
    """The terminal was closed."""

class PortError(OSError):
    """The port opened but cannot serve: it is not a serial device, it refuses
    9600 baud 8E1, or another program holds it."""
)";

// The module, kept for the life of the interpreter.
py::handle module_handle;

py::object Class(const char* name) {
  return module_handle.attr(name);
}

// Raises an instance that is already built. Its type is read from the object, because calling
// OSError may have produced a subclass; error_already_set then takes over the pending Python
// error.
[[noreturn]] void Raise(const py::object& exception) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

std::string InvalidReplyMessage(const Result& result) {
  // The option has another name here than on the command line.
  if (result.echo()) {
    return "invalid reply frame: the reply began with the request itself; the adapter echoes what it sends: "
           "use Terminal(path, echo=True)";
  }
  return result.message();
}

}  // namespace

void DefineErrors(py::module_& module) {
  // Run in the module's own dictionary, so each class becomes an attribute of the module, where
  // Class finds it and Python code can catch it.
  py::exec(kErrorClasses, module.attr("__dict__"));
  // The extra reference is never given back, and a plain handle has no destructor that could touch
  // Python after the interpreter has shut down.
  module_handle = module.inc_ref();
}

// Returns only for Accepted; every other outcome leaves by an exception, so a caller may use the
// result right after this call.
void RaiseIfFailed(const Result& result, const std::string& path) {
  switch (result.outcome()) {
    case Outcome::Accepted: return;
    case Outcome::Refused: Raise(Class("Refused")(result.message(), int{result.status()}));
    case Outcome::NoReply: Raise(Class("NoReply")(result.message()));
    case Outcome::InvalidReply: Raise(Class("InvalidReply")(InvalidReplyMessage(result)));
    case Outcome::DeviceGone: Raise(Class("DeviceGone")(result.message()));
    case Outcome::NotOpen: Raise(Class("NotOpen")(result.message()));
    case Outcome::InvalidArgument: throw py::value_error(result.message());
    case Outcome::OpenFailed: RaiseOpenError(result.open_error(), path);
    // These two have no class of their own and are raised as the base Error.
    case Outcome::Busy:
    case Outcome::Stopped: break;
  }
  Raise(Class("Error")(result.message()));
}

void RaiseOpenError(const OpenError& error, const std::string& path) {
  const py::object type = error.kind == OpenError::Kind::System
                              ? py::reinterpret_borrow<py::object>(PyExc_OSError)
                              : Class("PortError");
  // Bytes of the path that do not decode become surrogate escapes instead of failing, so the
  // exception's filename still leads back to the same file.
  const auto filename = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  // OSError itself picks FileNotFoundError, PermissionError, ... by errno.
  Raise(type(error.error, error.message, filename));
}

}  // namespace kwelo::python
