// kwelo._kwelo.Terminal, under kwelo.Terminal: the library's Terminal for Python.
// Exchanges run without the GIL; the observer and the progress callback
// take it back to call Python.
#pragma once

#include <pybind11/pybind11.h>

namespace kwelo::python {

namespace py = pybind11;

void DefineTerminal(py::module_& module);

}  // namespace kwelo::python
