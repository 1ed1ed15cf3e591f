// Pixels handed over in memory, a 2-D buffer (numpy, memoryview) or rows of
// sequences (lists), read one value at a time whatever their element type.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

namespace kwelo::python {

namespace py = pybind11;

// One pixel: whether Python counts it true, and its number where it is one.
struct PixelValue {
  bool truth = false;
  std::optional<double> number;
  std::string type;  // the Python type's name where it is no number
};

// A number as messages show it: 255, 0.5, nan.
std::string NumberText(double number);

class PixelGrid {
 public:
  virtual ~PixelGrid() = default;
  Py_ssize_t Width() const { return width_; }
  Py_ssize_t Height() const { return height_; }
  virtual PixelValue At(Py_ssize_t x, Py_ssize_t y) const = 0;

 protected:
  Py_ssize_t width_ = 0, height_ = 0;
};

// A 2-D buffer in a native element format (bool, the integers, float,
// double), read in place; the buffer stays held while the grid lives.
class BufferGrid final : public PixelGrid {
 public:
  // Empty where the buffer's format is another (half floats, byte-swapped).
  static std::optional<BufferGrid> Of(py::handle buffer);
  BufferGrid(BufferGrid&& other) noexcept;
  BufferGrid(const BufferGrid&) = delete;
  BufferGrid& operator=(const BufferGrid&) = delete;
  BufferGrid& operator=(BufferGrid&&) = delete;
  ~BufferGrid() override;

  bool IsBool() const { return format_ == '?'; }
  PixelValue At(Py_ssize_t x, Py_ssize_t y) const override;

 private:
  BufferGrid(const Py_buffer& view, char format);
  Py_buffer view_{};
  char format_ = 0;
};

// A sequence of rows, each a sequence of pixels (not a str). Rows may differ
// in length: Width() is the first row's, RowLength() each one's.
class RowsGrid final : public PixelGrid {
 public:
  explicit RowsGrid(py::handle rows);
  Py_ssize_t RowLength(Py_ssize_t y) const;
  PixelValue At(Py_ssize_t x, Py_ssize_t y) const override;

 private:
  std::vector<py::object> rows_;  // each as PySequence_Fast made it
};

}  // namespace kwelo::python
