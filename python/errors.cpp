/*
 * Maps the outcome of an exchange or a failed open to a Python exception object, and raises it or
 * hands it back. Building and raising are separate, so a caller can also deliver the exception
 * elsewhere. The package's own classes are looked up by name through one module handle, which
 * DefineErrors must set before any of them is needed.
 */
#include "errors.h"

#include "frontend/words.h"

namespace kwelo::python {

namespace {

// kwelo._errors, kept for the life of the interpreter.
py::handle module_handle;

// Looked up at each use; a name missing from the module raises AttributeError.
py::object Class(const char* name) {
  return module_handle.attr(name);
}

[[noreturn]] void Raise(const py::object& exception) {
  // The type is read from the finished object, since constructing an OSError may yield a subclass
  // such as FileNotFoundError. error_already_set then takes over the pending error, so it must be
  // set first.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

// The option has another name here than on the command line.
std::string Message(const Result& result) {
  return vuvi::frontend::FailureText(result, "Terminal(path, echo=True)");
}

}  // namespace

void DefineErrors() {
  // release() gives up ownership without dropping the reference, so no static destructor touches a
  // Python object after the interpreter has ended.
  module_handle = py::module_::import("kwelo._errors").release();
}

py::object ExceptionFor(const Result& result, const std::string& path) {
  switch (result.outcome()) {
    case Outcome::Accepted: return py::none();
    // The one kind that also carries the status, as a second argument.
    case Outcome::Refused: return Class("Refused")(result.message(), int{result.status()});
    case Outcome::NoReply: return Class("NoReply")(result.message());
    case Outcome::InvalidReply: return Class("InvalidReply")(Message(result));
    case Outcome::NotSent: return Class("NotSent")(Message(result));
    case Outcome::DeviceGone: return Class("DeviceGone")(result.message());
    case Outcome::NotOpen: return Class("NotOpen")(result.message());
    case Outcome::InvalidArgument: return py::reinterpret_borrow<py::object>(PyExc_ValueError)(result.message());
    case Outcome::OpenFailed: return OpenErrorFor(result.open_error(), path);
    // These have no class of their own and end as the plain Error below. With each outcome listed
    // and no default, a compiler can warn when a new one is added.
    case Outcome::Busy:
    case Outcome::Stopped:
    case Outcome::Cancelled:
    case Outcome::Superseded: break;
  }
  return Class("Error")(result.message());
}

void RaiseIfFailed(const Result& result, const std::string& path) {
  // The test must come first: for an accepted result ExceptionFor gives None, which cannot be
  // raised.
  if (!result.ok()) Raise(ExceptionFor(result, path));
}

py::object OpenErrorFor(const OpenError& error, const std::string& path) {
  const py::object type =
      error.kind == OpenError::Kind::System ? py::reinterpret_borrow<py::object>(PyExc_OSError) : Class("PortError");
  // Decoded as Python decodes file names, so the filename attribute matches what the os functions
  // use for the same path.
  const auto filename = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  // OSError itself picks FileNotFoundError, PermissionError, ... by errno.
  return type(error.error, error.message, filename);
}

void RaiseOpenError(const OpenError& error, const std::string& path) {
  Raise(OpenErrorFor(error, path));
}

void Warn(const std::string& message) {
  // 1 would be kwelo's own Python function that called into the extension.
  constexpr int kCallerOfKwelo = 2;
  // Nonzero means that a filter turned the warning into an exception, which is already pending and
  // only needs to be passed on.
  if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), kCallerOfKwelo) != 0) throw py::error_already_set();
}

}  // namespace kwelo::python
