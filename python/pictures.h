// Pictures as Python hands them over: a path, a PIL image, the 504 packed
// bytes, 48 rows of 84 pixels (a 2-D buffer or nested sequences), or grey
// levels of any size, brought to the packed display image; and the image
// back as rows of pixels.
#pragma once

#include <pybind11/pybind11.h>

#include "kwelo/picture.h"

namespace kwelo::python {

namespace py = pybind11;

// fit, threshold, dither, invert and grey as the caller gave them.
struct PictureArguments {
  py::object fit, threshold, dither, invert, grey;
};

// Checks the options (before anything is sent) and packs the picture; the
// options apply to paths, PIL images and grey levels only. What vuvictl
// would say about the picture comes as UserWarnings.
DisplayImage PackArgument(py::handle picture, const PictureArguments& arguments);
// Exactly 504 bytes.
DisplayImage PackedArgument(py::handle data, const char* name);
// 48 lists of 84 bools, True is black.
py::list Rows(const DisplayImage& image);

}  // namespace kwelo::python
