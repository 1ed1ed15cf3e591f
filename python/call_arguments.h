// Each terminal call's arguments as Python hands them over, checked,
// converted and warned about before anything is sent or queued: one copy
// for Terminal and AsyncTerminal.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kwelo/picture.h"
#include "kwelo/terminal.h"
#include "pictures.h"

namespace kwelo::python {

namespace py = pybind11;

// The device to open: a path, or COM1 to COMn as /dev/ttyS0 on, as the
// other front ends name them.
std::string DeviceArgument(py::handle path);

bool VideoArgument(py::handle inverse);
CursorStyle CursorStyleArgument(py::handle style);

struct CursorPlace {
  int x = 0, y = 0;
};
CursorPlace CursorArguments(py::handle x, py::handle y);

// The text as UTF-8; characters sent as '?' or cut are warned of.
std::string PrintArgument(py::handle text);
std::vector<std::uint8_t> GraphicsArgument(py::handle data);

struct ShowCall {
  DisplayImage image{};
  bool changed = false;  // Update rather than Show
  bool home = true;
  py::object progress;  // None or a callable
};
// The picture packed, with what vuvictl says of it as warnings.
ShowCall ShowArguments(py::handle picture, const PictureArguments& options, py::handle changed, py::handle home,
                       py::handle progress);

struct TextPageCall {
  std::string text;  // escaped for the layout: rows split at line feeds only
  int row = 0;
  bool clear = false;
};
// A text that needs more rows than fit is a ValueError.
TextPageCall TextPageArguments(py::handle text, py::handle row, py::handle clear);

// The seconds between two polls of the key buffer.
double KeyIntervalArgument(py::handle interval);

}  // namespace kwelo::python
