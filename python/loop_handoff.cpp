/*
 * Asks Python whether it is shutting down and which asyncio loop runs on the calling thread.
 */
#include "loop_handoff.h"

namespace kwelo::python {

bool Finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

py::object RunningLoop() {
  // Looked up once, then kept by a released reference that no destructor drops at exit.
  static const py::handle get_running_loop =
      py::object(py::module_::import("asyncio").attr("get_running_loop")).release();
  return get_running_loop();
}

}  // namespace kwelo::python
