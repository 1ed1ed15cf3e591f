/*
 * Turns Python objects into C++ values, or throws the pybind11 exception that becomes a Python
 * TypeError or ValueError. The converters share one wrong-type message, and the byte converter
 * passes list elements through the integer one. An exception raised by an argument's own __index__
 * is passed on unchanged.
 */
#include "arguments.h"

#include <climits>

namespace kwelo::python {

std::string TypeName(py::handle value) {
  return Py_TYPE(value.ptr())->tp_name;
}

namespace {

[[noreturn]] void WrongType(const char* name, const char* wanted, py::handle value) {
  throw py::type_error(std::string(name) + " must be " + wanted + ", not " + TypeName(value));
}

}  // namespace

int IntArgument(py::handle value, const char* name, int low, int high) {
  if (!PyIndex_Check(value.ptr())) WrongType(name, "an int", value);
  const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  // A number beyond long long, such as 2**70, sets overflow and returns -1 with no Python error
  // pending. Without the overflow test, that -1 would pass wherever low is negative.
  const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0 || number < low || number > high) {
    throw py::value_error(std::string(name) + " must be from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not " + py::repr(index).cast<std::string>());
  }
  return static_cast<int>(number);
}

bool BoolArgument(py::handle value, const char* name) {
  if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
  if (PyIndex_Check(value.ptr()) && !PyFloat_Check(value.ptr())) {
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    const long number = PyLong_AsLong(index.ptr());
    if (number == 0 || number == 1) return number == 1;
    // A number too large for long returns -1 with OverflowError pending; it is cleared so that the
    // TypeError below takes its place. 2 also ends there, as a TypeError rather than a range
    // error.
    if (PyErr_Occurred()) PyErr_Clear();
  }
  WrongType(name, "True or False", value);
}

std::string TextArgument(py::handle value, const char* name) {
  if (!PyUnicode_Check(value.ptr())) WrongType(name, "a str", value);
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (!utf8) {
    // Lone surrogates have no UTF-8.
    PyErr_Clear();
    throw py::value_error(std::string(name) + " holds characters that have no UTF-8 (lone surrogates)");
  }
  // The UTF-8 buffer belongs to the str object, so it is copied; the explicit size keeps embedded
  // zero characters.
  return std::string(utf8, static_cast<std::size_t>(size));
}

bool IsPath(py::handle value) {
  return PyUnicode_Check(value.ptr()) || py::hasattr(value, "__fspath__");
}

std::string PathArgument(py::handle value, const char* name) {
  if (!IsPath(value)) WrongType(name, "a str or os.PathLike", value);
  const py::module_ os = py::module_::import("os");
  // fspath may return bytes from an object's __fspath__; fsdecode makes them str, so the empty
  // check and the encoding below see one type.
  const py::object path = os.attr("fsdecode")(os.attr("fspath")(value));
  if (py::len(path) == 0) throw py::value_error(std::string(name) + " must not be empty");
  // The file system's own bytes: undecodable names come back as they were.
  return py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr())).cast<std::string>();
}

std::vector<std::uint8_t> BytesArgument(py::handle value, const char* name) {
  if (PyObject_CheckBuffer(value.ptr())) {
    Py_buffer view;
    // PyBUF_SIMPLE asks for one contiguous block, which a stepped view such as m[::2] cannot give.
    // The exporter's own exception is replaced by the common message.
    if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_SIMPLE) != 0) {
      PyErr_Clear();
      WrongType(name, "bytes-like and contiguous", value);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(view.buf);
    std::vector<std::uint8_t> copy(bytes, bytes + view.len);
    PyBuffer_Release(&view);
    return copy;
  }
  if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
    std::vector<std::uint8_t> copy;
    // Elements are named without their index: for data, [1, 300] fails with "data[] must be from 0
    // to 255, not 300".
    const std::string element = std::string(name) + "[]";
    for (const py::handle item : value) {
      copy.push_back(static_cast<std::uint8_t>(IntArgument(item, element.c_str(), 0, 255)));
    }
    return copy;
  }
  WrongType(name, "bytes-like or a list of ints", value);
}

py::object CallableArgument(py::handle value, const char* name) {
  if (!value.is_none() && !PyCallable_Check(value.ptr())) WrongType(name, "None or callable", value);
  return py::reinterpret_borrow<py::object>(value);
}

}  // namespace kwelo::python
