// The module's exceptions (kwelo.Error and its kinds for what became of an
// exchange, the OSError an open failure raises) and its warnings.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "kwelo/result.h"

namespace kwelo::python {

namespace py = pybind11;

// Finds Error, NoReply, InvalidReply, Refused, DeviceGone, NotOpen and
// PortError, which are plain Python classes in kwelo._errors.
void DefineErrors();

// The exception for a result that is not accepted (None for an accepted
// one), for a caller that hands it on rather than raising it here. path: the
// device, for a reopen that failed.
py::object ExceptionFor(const Result& result, const std::string& path = {});
// Raises the exception for a result that is not accepted; nothing for an
// accepted one.
void RaiseIfFailed(const Result& result, const std::string& path = {});
// The OSError subclass Python picks for the errno (PortError where the
// failure is not the system call's), with the message vuvictl prints as
// strerror and the path as filename.
py::object OpenErrorFor(const OpenError& error, const std::string& path);
[[noreturn]] void RaiseOpenError(const OpenError& error, const std::string& path);

// A UserWarning at the line that called kwelo (above its Python layer);
// raises when warnings are errors.
void Warn(const std::string& message);

}  // namespace kwelo::python
