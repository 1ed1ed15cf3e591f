// kwelo._kwelo.AsyncTerminal, under kwelo.AsyncTerminal: the library's
// AsyncTerminal for asyncio. Each call checks its arguments as Terminal's
// do, queues its request and returns a future of the running loop, which
// the answer settles there; on_exchange, progress and the key streams run
// on that loop's thread too. Nothing here waits for the line but close().
#pragma once

#include <pybind11/pybind11.h>

namespace kwelo::python {

namespace py = pybind11;

void DefineAsyncTerminal(py::module_& module);

}  // namespace kwelo::python
