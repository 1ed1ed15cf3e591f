/*
 * Turns a Python object into the packed display image, and such an image back into rows of bools.
 * PackArgument checks the options first, then picks one reader by the object's kind: path, PIL
 * image, buffer, or list or tuple. Paths, PIL images and grey levels are packed with the GIL
 * released and end in Decoded, which raises the error or gives the warnings once the GIL is back.
 * Pixels of 0 and 1 go through FromPixels, and packed bytes are copied as they are. The grids
 * check no bounds, so sizes are checked before pixels are read.
 */
#include "pictures.h"

#include "frontend/picture_words.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "arguments.h"
#include "errors.h"
#include "kwelo/limits.h"
#include "pixel_grid.h"

namespace kwelo::python {

namespace {

struct Options {
  PictureOptions picture;
  bool grey = false;
  const char* given = nullptr;  // one of the options given, for the message when they do not apply
};

// Each option given overwrites the name before it, so with fit and dither the message names
// dither. grey leaves no name, because PackArgument tests it by itself.
Options OptionsArgument(const PictureArguments& arguments) {
  Options options;
  // The assignment's value is the condition, so fit=False counts as not given and passes even with
  // packed bytes.
  if ((options.picture.fit = BoolArgument(arguments.fit, "fit"))) options.given = "fit";
  if ((options.picture.invert = BoolArgument(arguments.invert, "invert"))) options.given = "invert";
  if (!arguments.threshold.is_none()) {
    options.picture.threshold = IntArgument(arguments.threshold, "threshold", kMinThreshold, kMaxThreshold);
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
  // Both options are optionals, so this asks whether they were given: a threshold of 0 would count
  // too.
  if (options.picture.threshold && options.picture.dither) {
    throw py::value_error("threshold and dither are two ways to choose the black pixels; give one of them");
  }
  options.grey = BoolArgument(arguments.grey, "grey");
  return options;
}

// Counts from 0 and starts with a space, to be appended to a message: Place(3, 1) gives " (row 1,
// column 3)".
std::string Place(Py_ssize_t x, Py_ssize_t y) {
  return " (row " + std::to_string(y) + ", column " + std::to_string(x) + ")";
}

#if KWELO_PICTURES
// What the picture went through that the caller did not ask for, said before
// anything is sent, in the words of Python's keywords. Scaling was asked for
// and padding loses nothing: a warning of either would raise on such a call
// under -W error.
DisplayImage Decoded(const Packed& packed, std::string_view, const PictureOptions&) {
  if (!packed) throw py::value_error(packed.error);
  for (const PictureNote& note : packed.notes) {
    if (note.Warning()) Warn(vuvi::frontend::NoteLine(note, vuvi::frontend::PythonNoteWords()));
  }
  return *packed.image;
}

DisplayImage FromFile(py::handle path, const PictureOptions& options) {
  // Python opens it, so a missing or unreadable file is the OSError it would
  // be anywhere else in Python.
  const py::bytes content = py::module_::import("pathlib").attr("Path")(path).attr("read_bytes")();
  const std::string name = py::str(py::module_::import("os").attr("fsdecode")(path));
  // A view into the bytes object, not a copy. content holds the object until packing is over, and
  // bytes never change, so they can be read without the GIL.
  const std::string_view bytes = content;
  Packed packed;
  {
    py::gil_scoped_release release;
    packed = PackEncoded(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), options, name);
  }
  return Decoded(packed, name, options);
}

bool IsPilImage(py::handle picture) {
  // Looking in sys.modules avoids importing Pillow just to learn that the object is something
  // else.
  const py::dict modules = py::module_::import("sys").attr("modules");
  if (!modules.contains("PIL.Image")) return false;  // never imported: cannot be one
  return py::isinstance(picture, modules["PIL.Image"].attr("Image"));
}

DisplayImage FromPilImage(py::handle image, const PictureOptions& options) {
  // Whatever the image's mode, this gives four bytes a pixel, the layout PackRgba is handed, and
  // leaves the caller's image as it was.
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
  return Decoded(packed, "image", options);
}

// Grey levels as PIL's "L" holds them, 0 black to 255 white, brought to the
// LCD as a picture file is.
DisplayImage FromGreyLevels(const PixelGrid& grid, const PictureOptions& options) {
  const Py_ssize_t width = grid.Width(), height = grid.Height();
  // PackRgba is given int sizes, so the casts further down rely on this check.
  if (width > INT_MAX || height > INT_MAX) {
    throw py::value_error("picture: " + std::to_string(width) + " x " + std::to_string(height) +
                          " grey levels are too many for a picture");
  }
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  std::uint8_t* pixel = rgba.data();
  for (Py_ssize_t y = 0; y < height; ++y) {
    for (Py_ssize_t x = 0; x < width; ++x) {
      const PixelValue value = grid.At(x, y);
      // The number must be known to exist before the range check below reads it.
      if (!value.number) throw py::type_error("picture: grey levels must be numbers, not " + value.type + Place(x, y));
      // Written as a negated range so that nan, for which both comparisons are false, is refused
      // as well.
      if (!(*value.number >= 0 && *value.number <= 255)) {
        throw py::value_error("picture: grey levels are from 0 to 255, not " + NumberText(*value.number) +
                              Place(x, y));
      }
      // Halves round away from zero: 127.5 becomes 128. The range check above keeps the result
      // within a byte.
      const auto level = static_cast<std::uint8_t>(std::lround(*value.number));
      *pixel++ = level;
      *pixel++ = level;
      *pixel++ = level;
      *pixel++ = 255;
    }
  }
  Packed packed;
  {
    py::gil_scoped_release release;
    packed = PackRgba(static_cast<int>(width), static_cast<int>(height), rgba, options, "picture");
  }
  return Decoded(packed, "picture", options);
}
#else
DisplayImage FromFile(py::handle, const PictureOptions&) {
  throw py::value_error("picture: this kwelo was built without picture files; give the packed bytes or pixels");
}
// With no object counted as a PIL image, PackArgument goes on to its buffer, list and tuple
// checks.
bool IsPilImage(py::handle) {
  return false;
}
// Not reached in this build, as IsPilImage is false for everything; it lets PackArgument stay the
// same in both builds.
DisplayImage FromPilImage(py::handle, const PictureOptions&) {
  return {};
}
DisplayImage FromGreyLevels(const PixelGrid&, const PictureOptions&) {
  throw py::value_error("picture: this kwelo was built without pictures; grey=True needs them");
}
#endif

// Black wherever a pixel is true. A value other than 0 and 1 is told: grey
// levels (np.asarray of a PIL "L" image) would come out inverted unsaid.
DisplayImage FromPixels(const PixelGrid& grid) {
  // The grid must already be known to have 48 full rows of 84, which FromRows and FromBuffer
  // check.
  Pixels pixels{};
  std::string other;
  for (Py_ssize_t y = 0; y < kLcdHeight; ++y) {
    for (Py_ssize_t x = 0; x < kLcdWidth; ++x) {
      const PixelValue value = grid.At(x, y);
      // Python's truth decides, so 255, 0.5 and nan are all black. Pixels lie row after row: x =
      // 3, y = 2 is index 2 * 84 + 3 = 171.
      pixels[static_cast<std::size_t>(y * kLcdWidth + x)] = value.truth;
      // Only the first such value is kept, so a whole grey picture gives one warning and not 4032.
      if (other.empty() && !(value.number && (*value.number == 0 || *value.number == 1))) {
        other = (value.number ? NumberText(*value.number) : "a " + value.type) + Place(x, y);
      }
    }
  }
  if (!other.empty()) {
    Warn("picture: " + other +
         " is neither 0 nor 1: every pixel but 0 is black; for grey levels (0 black, 255 white, as PIL's \"L\") "
         "give grey=True");
  }
  return Pack(pixels);
}

DisplayImage FromRows(py::handle picture, const Options& options) {
  const RowsGrid grid(picture);
  // Runs for grey levels only, from row 1 because Width() is row 0's length. FromGreyLevels reads
  // Width() pixels of each row, so a shorter row would be read past its end.
  for (Py_ssize_t y = 1; options.grey && y < grid.Height(); ++y) {
    if (grid.RowLength(y) != grid.Width()) {
      throw py::value_error("picture row " + std::to_string(y) + " has " + std::to_string(grid.RowLength(y)) +
                            " pixels, not " + std::to_string(grid.Width()) + " as row 0");
    }
  }
  if (options.grey) return FromGreyLevels(grid, options.picture);
  if (grid.Height() != kLcdHeight) {
    throw py::value_error("picture must have 48 rows of 84 pixels, not " + std::to_string(grid.Height()) + " rows");
  }
  // Every row is measured, since Width() tells only of the first.
  for (Py_ssize_t y = 0; y < grid.Height(); ++y) {
    if (grid.RowLength(y) != kLcdWidth) {
      throw py::value_error("picture row " + std::to_string(y) + " has " + std::to_string(grid.RowLength(y)) +
                            " pixels, not 84");
    }
  }
  return FromPixels(grid);
}

std::string Dimensions(int count) {
  return std::to_string(count) + (count == 1 ? " dimension" : " dimensions");
}

// A 2-D buffer in another element format as rows of Python values: numpy
// reads its own (half floats, byte-swapped, objects), memoryview the others
// it knows.
py::object ListOf(py::handle buffer) {
  if (py::hasattr(buffer, "tolist")) return buffer.attr("tolist")();
  try {
    return py::memoryview(py::reinterpret_borrow<py::object>(buffer)).attr("tolist")();
  } catch (py::error_already_set& error) {
    // memoryview raises NotImplementedError for a format it cannot unpack. That becomes a
    // TypeError naming the format; other errors pass through unchanged.
    if (!error.matches(PyExc_NotImplementedError)) throw;
    const py::object format = py::memoryview(py::reinterpret_borrow<py::object>(buffer)).attr("format");
    throw py::type_error("picture: a buffer of the element format " + py::repr(format).cast<std::string>() +
                         " cannot be read");
  }
}

// Looks at the buffer's shape first and lets it go, then either copies packed bytes, reads the
// pixels in place through BufferGrid, or falls back to Python lists.
DisplayImage FromBuffer(py::handle buffer, const Options& options) {
  Py_buffer view;
  // Asks for shape, strides and format but not for writing, so read-only and strided buffers are
  // accepted.
  if (PyObject_GetBuffer(buffer.ptr(), &view, PyBUF_RECORDS_RO) != 0) throw py::error_already_set();
  const int dimensions = view.ndim;
  // Guards the division against an item size of 0.
  const Py_ssize_t items = view.itemsize ? view.len / view.itemsize : 0;
  // Copied now because view.shape may not be read after the release; it is read for two dimensions
  // only.
  const Py_ssize_t rows = dimensions == 2 ? view.shape[0] : 0, columns = dimensions == 2 ? view.shape[1] : 0;
  // One bit a pixel makes 84 * 48 / 8 = 504 bytes. The item size is tested too, so 504 wider
  // numbers are not taken for packed bytes.
  if (!options.grey && dimensions <= 1 && view.itemsize == 1 && items == static_cast<Py_ssize_t>(kDisplayImageSize)) {
    DisplayImage image;
    // Gathers the items in order even where they are not adjacent, as in a slice with a step. The
    // result is checked after the release, so the view is let go on failure too.
    const int copied = PyBuffer_ToContiguous(image.data(), &view, view.len, 'C');
    PyBuffer_Release(&view);
    if (copied != 0) throw py::error_already_set();
    return image;
  }
  PyBuffer_Release(&view);
  if (options.grey && dimensions != 2) {
    throw py::value_error("picture: grey levels must be a 2-D buffer (rows of pixels), not " +
                          Dimensions(dimensions) +
                          (dimensions == 3 ? "; a colour picture goes as a PIL image (PIL.Image.fromarray)" : ""));
  }
  if (!options.grey && dimensions <= 1) {
    throw py::value_error("picture: packed bytes must be exactly 504 long, not " + std::to_string(items));
  }
  // Made before the shape check because the message below depends on whether the elements are
  // bools.
  std::optional<BufferGrid> grid = BufferGrid::Of(buffer);
  if (!options.grey && (dimensions != 2 || rows != kLcdHeight || columns != kLcdWidth)) {
    // Bools cannot be grey levels, so they get no hint. A 100 x 200 array of bytes is told "(100,
    // 200)" and pointed to grey=True.
    const bool levels = dimensions == 2 && !(grid && grid->IsBool());
    throw py::value_error("picture: a pixel buffer must have the shape (48, 84), not " +
                          (dimensions == 2 ? "(" + std::to_string(rows) + ", " + std::to_string(columns) + ")"
                                           : Dimensions(dimensions)) +
                          (levels ? "; grey levels of any size take grey=True" : ""));
  }
  if (grid) return options.grey ? FromGreyLevels(*grid, options.picture) : FromPixels(*grid);
  // The element format cannot be read in place, so the values go by way of lists, and FromRows
  // checks the sizes of those again.
  return FromRows(ListOf(buffer), options);
}

}  // namespace

DisplayImage PackArgument(py::handle picture, const PictureArguments& arguments) {
  const Options options = OptionsArgument(arguments);
  // A path is settled first; the PIL test runs only for what is not a path.
  const bool file = IsPath(picture), image = !file && IsPilImage(picture);
  if (options.grey && (file || image)) {
    throw py::value_error("grey applies to arrays and rows of grey levels, not to picture files or PIL images");
  }
  if (file) return FromFile(picture, options.picture);
  if (image) return FromPilImage(picture, options.picture);
  // An object that offers a buffer is read as one, ahead of the list and tuple check.
  const bool buffer = PyObject_CheckBuffer(picture.ptr());
  if (!buffer && !PyList_Check(picture.ptr()) && !PyTuple_Check(picture.ptr())) {
    throw py::type_error("picture must be a path, a PIL image, 504 packed bytes or 48 rows of 84 pixels, not " +
                         TypeName(picture));
  }
  // Comes after the type check, so an object of the wrong kind is told that first. threshold=100
  // with packed bytes is refused here, but with grey=True it goes through.
  if (options.given && !options.grey) {
    throw py::value_error(std::string(options.given) +
                          " applies to picture files, PIL images and grey levels (grey=True), not to packed bytes "
                          "or pixels of 0 and 1");
  }
  return buffer ? FromBuffer(picture, options) : FromRows(picture, options);
}

DisplayImage PackedArgument(py::handle data, const char* name) {
  const std::vector<std::uint8_t> bytes = BytesArgument(data, name);
  // The copy below has no bound of its own: a longer input would overrun the image and a shorter
  // one leave its end unset.
  if (bytes.size() != kDisplayImageSize) {
    throw py::value_error(std::string(name) + " must be exactly 504 bytes long, not " + std::to_string(bytes.size()));
  }
  DisplayImage image;
  std::copy(bytes.begin(), bytes.end(), image.begin());
  return image;
}

py::list Rows(const DisplayImage& image) {
  const Pixels pixels = Unpack(image);
  // A list made with a size has empty slots, so each one must be filled before the list reaches
  // Python.
  py::list rows(kLcdHeight);
  for (int y = 0; y < kLcdHeight; ++y) {
    py::list row(kLcdWidth);
    for (int x = 0; x < kLcdWidth; ++x) row[x] = py::bool_(pixels[static_cast<std::size_t>(y * kLcdWidth + x)]);
    rows[y] = row;
  }
  return rows;
}

}  // namespace kwelo::python
