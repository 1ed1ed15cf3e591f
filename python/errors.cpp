#include "errors.h"

#include "frontend/words.h"

namespace kwelo::python {

namespace {

// kwelo._errors, kept for the life of the interpreter.
py::handle module_handle;

py::object Class(const char* name) {
  return module_handle.attr(name);
}

[[noreturn]] void Raise(const py::object& exception) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

// The option has another name here than on the command line.
std::string Message(const Result& result) {
  return vuvi::frontend::FailureText(result, "Terminal(path, echo=True)");
}

}  // namespace

void DefineErrors() {
  module_handle = py::module_::import("kwelo._errors").release();
}

void RaiseIfFailed(const Result& result, const std::string& path) {
  switch (result.outcome()) {
    case Outcome::Accepted: return;
    case Outcome::Refused: Raise(Class("Refused")(result.message(), int{result.status()}));
    case Outcome::NoReply: Raise(Class("NoReply")(result.message()));
    case Outcome::InvalidReply: Raise(Class("InvalidReply")(Message(result)));
    case Outcome::NotSent: Raise(Class("NotSent")(Message(result)));
    case Outcome::DeviceGone: Raise(Class("DeviceGone")(result.message()));
    case Outcome::NotOpen: Raise(Class("NotOpen")(result.message()));
    case Outcome::InvalidArgument: throw py::value_error(result.message());
    case Outcome::OpenFailed: RaiseOpenError(result.open_error(), path);
    case Outcome::Busy:
    case Outcome::Stopped:
    case Outcome::Cancelled:
    case Outcome::Superseded: break;
  }
  Raise(Class("Error")(result.message()));
}

void RaiseOpenError(const OpenError& error, const std::string& path) {
  const py::object type = error.kind == OpenError::Kind::System
                              ? py::reinterpret_borrow<py::object>(PyExc_OSError)
                              : Class("PortError");
  const auto filename = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  // OSError itself picks FileNotFoundError, PermissionError, ... by errno.
  Raise(type(error.error, error.message, filename));
}

void Warn(const std::string& message) {
  // 1 would be kwelo's own Python function that called into the extension.
  constexpr int kCallerOfKwelo = 2;
  if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), kCallerOfKwelo) != 0) throw py::error_already_set();
}

}  // namespace kwelo::python
