/*
 * Brings the picture objects Python passes in to one packed display image, and turns such an image
 * back into rows of bools. PackArgument checks the options first, then picks a route by the kind
 * of object: files and PIL images go to the library's packers with the GIL released, while buffers
 * and nested sequences are read here through the C API. A two-dimensional buffer is turned into
 * nested lists and joins the route for rows. Bad input leaves as a Python exception, so a caller
 * that packs before sending has sent nothing when it fails.
 */
#include "pictures.h"

#include <span>
#include <string>

#include "arguments.h"

namespace kwelo::python {

namespace {

struct Options {
  PictureOptions picture;
  // Points at a string literal, so nothing owns or frees it; null means that no option was given.
  const char* given = nullptr;  // one of the options given, for the message when they do not apply
};

// When several options are given, the last one tested here is the one named: fit, then invert,
// threshold and dither. With fit=True and dither='atkinson', `given` ends as "dither". A False fit
// or invert counts as not given.
Options OptionsArgument(const PictureArguments& arguments) {
  Options options;
  if ((options.picture.fit = BoolArgument(arguments.fit, "fit"))) options.given = "fit";
  if ((options.picture.invert = BoolArgument(arguments.invert, "invert"))) options.given = "invert";
  // Tested against None rather than for truth, so threshold=0 counts as given.
  if (!arguments.threshold.is_none()) {
    options.picture.threshold = IntArgument(arguments.threshold, "threshold", 0, 255);
    options.given = "threshold";
  }
  if (!arguments.dither.is_none()) {
    const std::string name = TextArgument(arguments.dither, "dither");
    options.picture.dither = DitherByName(name);
    if (!options.picture.dither) {
      throw py::value_error("dither must be 'floyd-steinberg', 'atkinson' or 'ordered', not '" + name + "'");
    }
    options.given = "dither";
  }
  if (options.picture.threshold && options.picture.dither) {
    throw py::value_error("threshold and dither are two ways to choose the black pixels; give one of them");
  }
  return options;
}

#if KWELO_PICTURES
// Turns a failed packing into a ValueError with the library's own message. Callers reach it after
// their GIL-free block has ended.
DisplayImage Decoded(const Packed& packed) {
  if (!packed) throw py::value_error(packed.error);
  return *packed.image;
}

DisplayImage FromFile(py::handle path, const PictureOptions& options) {
  // Python opens it, so a missing or unreadable file is the OSError it would
  // be anywhere else in Python.
  const py::bytes content = py::module_::import("pathlib").attr("Path")(path).attr("read_bytes")();
  const std::string name = py::str(py::module_::import("os").attr("fsdecode")(path));
  // A view into the bytes object, not a copy. `content` stays alive and bytes are immutable, so
  // the view remains valid while other threads run.
  const std::string_view bytes = content;
  Packed packed;
  {
    // The inner block ends the release before Decoded can throw and before the Python objects
    // above are destroyed, which needs the GIL.
    py::gil_scoped_release release;
    packed = PackEncoded(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), options, name);
  }
  return Decoded(packed);
}

bool IsPilImage(py::handle picture) {
  // Looks in sys.modules instead of importing, so Pillow stays optional and is not loaded just to
  // test a type.
  const py::dict modules = py::module_::import("sys").attr("modules");
  if (!modules.contains("PIL.Image")) return false;  // never imported: cannot be one
  return py::isinstance(picture, modules["PIL.Image"].attr("Image"));
}

DisplayImage FromPilImage(py::handle image, const PictureOptions& options) {
  // RGBA gives the packer one layout whatever the image's mode: four bytes a pixel, so an 84 x 48
  // image yields 16128 bytes.
  const py::object rgba = image.attr("convert")("RGBA");
  const py::tuple size = rgba.attr("size");
  const py::bytes pixels = rgba.attr("tobytes")();
  const std::string_view bytes = pixels;
  const int width = size[0].cast<int>(), height = size[1].cast<int>();
  Packed packed;
  {
    py::gil_scoped_release release;
    packed = PackRgba(width, height, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      options, "image");
  }
  return Decoded(packed);
}
#else
DisplayImage FromFile(py::handle, const PictureOptions&) {
  throw py::value_error("picture: this kwelo was built without picture files; give the packed bytes or pixels");
}
bool IsPilImage(py::handle) {
  return false;
}
// Lets PackArgument compile in this build. The IsPilImage above returns false, so PackArgument
// does not get here.
DisplayImage FromPilImage(py::handle, const PictureOptions&) {
  return {};
}
#endif

DisplayImage FromRows(py::handle rows) {
  // Gives back the same object for a list or tuple and a new list for other iterables. Either way
  // it is a new reference that `fast_rows` owns, and the items read from it are borrowed.
  const auto fast_rows = py::reinterpret_steal<py::object>(PySequence_Fast(rows.ptr(), "picture: not a sequence"));
  if (!fast_rows) throw py::error_already_set();
  const Py_ssize_t height = PySequence_Fast_GET_SIZE(fast_rows.ptr());
  if (height != kLcdHeight) {
    throw py::value_error("picture must have 48 rows of 84 pixels, not " + std::to_string(height) + " rows");
  }
  Pixels pixels{};
  for (Py_ssize_t y = 0; y < height; ++y) {
    const py::handle row = PySequence_Fast_GET_ITEM(fast_rows.ptr(), y);
    // A str is a sequence too, and its characters would count as true: 84 times "0" would become a
    // black row. Strings are therefore refused by type.
    if (!PySequence_Check(row.ptr()) || PyUnicode_Check(row.ptr())) {
      throw py::type_error("picture rows must be sequences of 84 pixels, not " + TypeName(row));
    }
    const auto fast_row = py::reinterpret_steal<py::object>(PySequence_Fast(row.ptr(), "picture row"));
    if (!fast_row) throw py::error_already_set();
    const Py_ssize_t width = PySequence_Fast_GET_SIZE(fast_row.ptr());
    if (width != kLcdWidth) {
      throw py::value_error("picture row " + std::to_string(y) + " has " + std::to_string(width) +
                            " pixels, not 84");
    }
    for (Py_ssize_t x = 0; x < width; ++x) {
      // Plain Python truth decides: 0 and False are white, while 1, 255 and True are black. A
      // negative result means the test itself raised.
      const int black = PyObject_IsTrue(PySequence_Fast_GET_ITEM(fast_row.ptr(), x));
      if (black < 0) throw py::error_already_set();
      // Pixels are stored row after row, so x = 2 of row 1 lands at index 86.
      pixels[static_cast<std::size_t>(y * kLcdWidth + x)] = black != 0;
    }
  }
  return Pack(pixels);
}

DisplayImage FromBuffer(py::handle buffer) {
  Py_buffer view;
  // Asks for shape, strides and format and accepts read-only memory, so bytes and sliced arrays
  // qualify as well.
  if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_RECORDS_RO) != 0) throw py::error_already_set();
  // The figures are copied out of the view because the messages below are built after it has been
  // released.
  const int dimensions = view.ndim;
  // The guard avoids dividing by zero for a format whose elements have no size.
  const Py_ssize_t items = view.itemsize ? view.len / view.itemsize : 0;
  const Py_ssize_t rows = dimensions == 2 ? view.shape[0] : 0, columns = dimensions == 2 ? view.shape[1] : 0;
  if (dimensions <= 1 && view.itemsize == 1 && items == static_cast<Py_ssize_t>(kDisplayImageSize)) {
    DisplayImage image;
    // Copies in logical order even when the memory has gaps or runs backwards, as with a
    // memoryview sliced by [::-1]. The view is released before the result is tested, so the
    // failing path gives it back too.
    const int copied = PyBuffer_ToContiguous(image.data(), &view, view.len, 'C');
    PyBuffer_Release(&view);
    if (copied != 0) throw py::error_already_set();
    return image;
  }
  PyBuffer_Release(&view);
  if (dimensions <= 1) {
    throw py::value_error("picture: packed bytes must be exactly 504 long, not " + std::to_string(items));
  }
  if (dimensions != 2 || rows != kLcdHeight || columns != kLcdWidth) {
    throw py::value_error("picture: a pixel buffer must have the shape (48, 84), not " +
                          (dimensions == 2 ? "(" + std::to_string(rows) + ", " + std::to_string(columns) + ")"
                                           : std::to_string(dimensions) + " dimensions"));
  }
  // memoryview reads every element format the buffer protocol has.
  return FromRows(py::memoryview(py::reinterpret_borrow<py::object>(buffer)).attr("tolist")());
}

}  // namespace

// Options are checked before the picture is looked at, so a bad dither name is reported ahead of a
// missing file. Paths and PIL images are tried before the buffer test. Of the other sequences,
// lists and tuples are accepted here.
DisplayImage PackArgument(py::handle picture, const PictureArguments& arguments) {
  const Options options = OptionsArgument(arguments);
  if (IsPath(picture)) return FromFile(picture, options.picture);
  if (IsPilImage(picture)) return FromPilImage(picture, options.picture);
  const bool buffer = PyObject_CheckBuffer(picture.ptr());
  if (!buffer && !PyList_Check(picture.ptr()) && !PyTuple_Check(picture.ptr())) {
    throw py::type_error("picture must be a path, a PIL image, 504 packed bytes or 48 rows of 84 pixels, not " +
                         TypeName(picture));
  }
  // Comes after the type check, so an unusable picture is reported as such first. A list with
  // invert=True fails here, while invert=False passes.
  if (options.given) {
    throw py::value_error(std::string(options.given) +
                          " applies to picture files and PIL images, not to packed bytes or pixels");
  }
  return buffer ? FromBuffer(picture) : FromRows(picture);
}

DisplayImage PackedArgument(py::handle data, const char* name) {
  const std::vector<std::uint8_t> bytes = BytesArgument(data, name);
  if (bytes.size() != kDisplayImageSize) {
    throw py::value_error(std::string(name) + " must be exactly 504 bytes long, not " + std::to_string(bytes.size()));
  }
  DisplayImage image;
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return image;
}

// The reverse of FromRows, using the same y * 84 + x index. Both list sizes are allocated up front
// with empty slots, so the loops must fill each one before the list is handed to Python.
py::list Rows(const DisplayImage& image) {
  const Pixels pixels = Unpack(image);
  py::list rows(kLcdHeight);
  for (int y = 0; y < kLcdHeight; ++y) {
    py::list row(kLcdWidth);
    for (int x = 0; x < kLcdWidth; ++x) row[x] = py::bool_(pixels[static_cast<std::size_t>(y * kLcdWidth + x)]);
    rows[y] = row;
  }
  return rows;
}

}  // namespace kwelo::python
