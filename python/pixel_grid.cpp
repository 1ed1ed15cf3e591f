/*
 * Reads single pixels out of Python objects as a truth value and, where there is one, a number.
 * BufferGrid::Of accepts a 2-D buffer in a known format and keeps it held, and At then decodes
 * items straight from its memory. RowsGrid turns every row into a list or tuple up front, and At
 * sorts each item by its Python type. Neither At checks x and y, so callers must stay within the
 * grid, and all of it needs the GIL.
 */
#include "pixel_grid.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "arguments.h"

namespace kwelo::python {

namespace {

// nan differs from 0 and so counts as true, as in Python.
PixelValue FromNumber(double number) {
  return {number != 0, number, {}};
}

template <typename T>
double Read(const char* item) {
  T value;
  // Copied rather than dereferenced, because an item in a strided buffer need not be aligned for
  // T.
  std::memcpy(&value, item, sizeof value);
  return static_cast<double>(value);
}

// The element formats read in place, with their sizes; a leading '@' is the
// native order spelt out.
char NativeFormat(const Py_buffer& view) {
  // In the buffer protocol a null format means unsigned bytes.
  std::string_view format = view.format ? view.format : "B";
  if (format.starts_with('@')) format.remove_prefix(1);
  // "@h" is now "h" and goes on; ">h" still has two characters and is left to the caller's
  // fallback.
  if (format.size() != 1) return 0;
  const char kind = format[0];
  std::size_t size = 0;
  switch (kind) {
    case '?': case 'b': case 'B': size = 1; break;
    case 'h': case 'H': size = sizeof(short); break;
    case 'i': case 'I': size = sizeof(int); break;
    case 'l': case 'L': size = sizeof(long); break;
    case 'q': case 'Q': size = sizeof(long long); break;
    case 'n': case 'N': size = sizeof(Py_ssize_t); break;
    case 'f': size = sizeof(float); break;
    case 'd': size = sizeof(double); break;
    default: return 0;
  }
  return static_cast<std::size_t>(view.itemsize) == size ? kind : 0;
}

}  // namespace

std::string NumberText(double number) {
  if (std::isnan(number)) return "nan";
  char text[32];
  // 255.0 gives "255" and 0.5 gives "0.5". Below 1e15 there are at most 15 digits and a sign,
  // which fit the array; infinity fails the size test and goes to %g.
  if (number == std::floor(number) && std::fabs(number) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", number);
  } else {
    std::snprintf(text, sizeof text, "%g", number);
  }
  return text;
}

std::optional<BufferGrid> BufferGrid::Of(py::handle buffer) {
  Py_buffer view;
  if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_RECORDS_RO) != 0) throw py::error_already_set();
  const char format = view.ndim == 2 ? NativeFormat(view) : 0;
  if (!format) {
    PyBuffer_Release(&view);
    return std::nullopt;
  }
  // The view passes to the grid, whose destructor releases it; on the empty return it was released
  // here.
  return BufferGrid(view, format);
}

BufferGrid::BufferGrid(const Py_buffer& view, char format) : view_(view), format_(format) {
  height_ = view.shape[0];
  width_ = view.shape[1];
}

BufferGrid::BufferGrid(BufferGrid&& other) noexcept : PixelGrid(other), view_(other.view_), format_(other.format_) {
  other.view_.obj = nullptr;  // released by this one
}

BufferGrid::~BufferGrid() {
  if (view_.obj) PyBuffer_Release(&view_);
}

PixelValue BufferGrid::At(Py_ssize_t x, Py_ssize_t y) const {
  // Strides are in bytes and may be negative, so transposed and reversed arrays work. For 84
  // adjacent doubles a row they are 672 and 8: x = 2, y = 1 lies at 672 + 16 = 688.
  const char* item = static_cast<const char*>(view_.buf) + y * view_.strides[0] + x * view_.strides[1];
  switch (format_) {
    case '?': return FromNumber(*item != 0);
    case 'b': return FromNumber(Read<signed char>(item));
    case 'B': return FromNumber(Read<unsigned char>(item));
    case 'h': return FromNumber(Read<short>(item));
    case 'H': return FromNumber(Read<unsigned short>(item));
    case 'i': return FromNumber(Read<int>(item));
    case 'I': return FromNumber(Read<unsigned int>(item));
    case 'l': return FromNumber(Read<long>(item));
    case 'L': return FromNumber(Read<unsigned long>(item));
    case 'q': return FromNumber(Read<long long>(item));
    case 'Q': return FromNumber(Read<unsigned long long>(item));
    case 'n': return FromNumber(Read<Py_ssize_t>(item));
    case 'N': return FromNumber(Read<std::size_t>(item));
    case 'f': return FromNumber(Read<float>(item));
    // Only 'd' is left, since NativeFormat lets no other kind through.
    default: return FromNumber(Read<double>(item));
  }
}

RowsGrid::RowsGrid(py::handle rows) {
  const auto fast_rows = py::reinterpret_steal<py::object>(PySequence_Fast(rows.ptr(), "picture: not a sequence"));
  if (!fast_rows) throw py::error_already_set();
  height_ = PySequence_Fast_GET_SIZE(fast_rows.ptr());
  rows_.reserve(static_cast<std::size_t>(height_));
  for (Py_ssize_t y = 0; y < height_; ++y) {
    const py::handle row = PySequence_Fast_GET_ITEM(fast_rows.ptr(), y);
    // A str is a sequence to Python as well, so it must be refused by name or its characters would
    // pass as pixels.
    if (!PySequence_Check(row.ptr()) || PyUnicode_Check(row.ptr())) {
      throw py::type_error("picture rows must be sequences of pixels, not " + TypeName(row));
    }
    auto fast_row = py::reinterpret_steal<py::object>(PySequence_Fast(row.ptr(), "picture row"));
    if (!fast_row) throw py::error_already_set();
    rows_.push_back(std::move(fast_row));
  }
  // With no rows there is no row 0 to measure.
  width_ = height_ > 0 ? RowLength(0) : 0;
}

Py_ssize_t RowsGrid::RowLength(Py_ssize_t y) const {
  return PySequence_Fast_GET_SIZE(rows_[static_cast<std::size_t>(y)].ptr());
}

PixelValue RowsGrid::At(Py_ssize_t x, Py_ssize_t y) const {
  PyObject* item = PySequence_Fast_GET_ITEM(rows_[static_cast<std::size_t>(y)].ptr(), x);
  // Tested before int, because bool is a subclass of int.
  if (PyBool_Check(item)) return FromNumber(item == Py_True);
  if (PyFloat_Check(item)) return FromNumber(PyFloat_AS_DOUBLE(item));
  if (PyLong_Check(item)) {
    // Beyond double's range it is still neither 0 nor 1, nor a grey level.
    const double number = PyLong_AsDouble(item);
    // -1.0 is also the honest result for -1; only a pending error marks an overflow. 10**400 then
    // becomes HUGE_VAL and -10**400 its negative.
    if (number == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      const int negative = PyObject_RichCompareBool(item, py::int_(0).ptr(), Py_LT);
      return FromNumber(negative > 0 ? -HUGE_VAL : HUGE_VAL);
    }
    return FromNumber(number);
  }
  // The object's own truth is used, and an error from asking, as from an array of several
  // elements, is raised.
  const int truth = PyObject_IsTrue(item);
  if (truth < 0) throw py::error_already_set();
  // numpy's scalars and other numbers.
  if (PyNumber_Check(item)) {
    if (const auto number = py::reinterpret_steal<py::object>(PyNumber_Float(item))) {
      return {truth != 0, PyFloat_AS_DOUBLE(number.ptr()), {}};
    }
    PyErr_Clear();
  }
  return {truth != 0, std::nullopt, TypeName(item)};
}

}  // namespace kwelo::python
