// The module's exceptions: kwelo.Error and its kinds for what became of an
// exchange, and the OSError an open failure raises.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "kwelo/result.h"

namespace kwelo::python {

namespace py = pybind11;

// Defines Error, NoReply, InvalidReply, Refused, DeviceGone, NotOpen and
// PortError in the module.
void DefineErrors(py::module_& module);

// Raises the exception for a result that is not accepted; nothing for an
// accepted one. path: the device, for a reopen that failed.
void RaiseIfFailed(const Result& result, const std::string& path = {});
// The OSError subclass Python picks for the errno (PortError where the
// failure is not the system call's), with the message vuvictl prints as
// strerror and the path as filename.
[[noreturn]] void RaiseOpenError(const OpenError& error, const std::string& path);

}  // namespace kwelo::python
