// The module's arguments checked and converted before anything is sent:
// a wrong type is a TypeError, a wrong value a ValueError, each naming the
// argument.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kwelo::python {

namespace py = pybind11;

// The name of an object's type, for messages: "str", "NoneType".
std::string TypeName(py::handle value);

// Any integer (anything with __index__) from low to high.
int IntArgument(py::handle value, const char* name, int low, int high);
// True or False (or 1 / 0).
bool BoolArgument(py::handle value, const char* name);
// A str, as UTF-8.
std::string TextArgument(py::handle value, const char* name);
// A str or an os.PathLike, as the file system's path.
bool IsPath(py::handle value);
std::string PathArgument(py::handle value, const char* name);
// A bytes-like object (bytes, bytearray, memoryview, any buffer), or a list
// or tuple of ints 0..255.
std::vector<std::uint8_t> BytesArgument(py::handle value, const char* name);
// None or a callable.
py::object CallableArgument(py::handle value, const char* name);

}  // namespace kwelo::python
