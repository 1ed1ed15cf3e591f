// The extension kwelo._kwelo: the terminal, picture packing, the ports.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "arguments.h"
#include "async_terminal.h"
#include "call_arguments.h"
#include "errors.h"
#include "kwelo/limits.h"
#include "kwelo/ports.h"
#include "kwelo/terminal.h"
#include "pictures.h"
#include "terminal.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// USB descriptors are the device's own text: kept readable whatever their bytes.
py::object Text(const std::optional<std::string>& text) {
  // No value becomes None, for unknown, while an empty string stays '', which for in_use_by and
  // login means that there is none.
  if (!text) return py::none();
  // With "replace", bytes that are not UTF-8 become U+FFFD instead of raising UnicodeDecodeError,
  // so one odd descriptor cannot fail the whole listing.
  return py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(text->data(), static_cast<Py_ssize_t>(text->size()), "replace"));
}

// Three answers: True, False, or None where it could not be told. The cast to py::object gives
// both branches a common type.
py::object Flag(const std::optional<bool>& value) {
  return value ? py::bool_(*value) : py::object(py::none());
}

py::list Ports(const std::string& sysfs_root, const std::string& dev_root, const std::string& proc_root,
               const std::optional<std::string>& simulator_dir) {
  py::list list;
  // PortScan is filled by position, and its first three values are all strings: swapped roots
  // would still compile, so keep the order.
  for (const kwelo::PortInfo& port :
       kwelo::ListPorts(kwelo::PortScan{sysfs_root, dev_root, proc_root, simulator_dir})) {
    // A new dict for each port, with each key set even where its value is None, so callers can
    // index without testing for the key.
    py::dict entry;
    entry["path"] = Text(port.path);
    entry["kind"] = port.kind == kwelo::PortKind::Simulated ? "simulated" : "serial";
    entry["stable_path"] = Text(port.stable_path);
    entry["driver"] = Text(port.driver);
    entry["vid"] = Text(port.vid);
    entry["pid"] = Text(port.pid);
    entry["manufacturer"] = Text(port.manufacturer);
    entry["product"] = Text(port.product);
    entry["serial"] = Text(port.serial);
    entry["in_use_by"] = Text(port.in_use_by);
    entry["console"] = Flag(port.console);
    entry["login"] = Text(port.login);
    entry["served_by"] = Text(port.served_by);
    entry["accessible"] = Flag(port.accessible);
    // Worded from the same PortInfo as the entries above, so it cannot disagree with a later state
    // of the device.
    entry["description"] = Text(kwelo::DescribePort(port));
    list.append(entry);
  }
  return list;
}

}  // namespace

// What the kwelo package (python/kwelo/) wraps in Python functions, which
// hold the signatures and the documentation.
PYBIND11_MODULE(_kwelo, module) {
  module.attr("__version__") = kwelo::Version();
  module.attr("WIDTH") = kwelo::kLcdWidth;
  module.attr("HEIGHT") = kwelo::kLcdHeight;
  // One bit per pixel: 84 times 48 is 4032 bits, or 504 bytes.
  module.attr("PACKED_SIZE") = kwelo::kDisplayImageSize;

  // First, as the exception lookups go through the handle it sets. It imports kwelo._errors, so an
  // error there makes the import of this extension fail too.
  kwelo::python::DefineErrors();
  kwelo::python::DefineTerminal(module);
  kwelo::python::DefineAsyncTerminal(module);
  // For the Python layer's own arguments, checked and worded as the rest.
  module.def(
      "key_interval", [](py::handle interval) { return kwelo::python::KeyIntervalArgument(interval); }, "interval"_a);
  // The value comes as a bare handle, so that IntArgument checks it and words the error. The name
  // and the bounds are converted by pybind11 itself, as they come from the Python layer and not
  // from its user.
  module.def(
      "int_argument",
      [](py::handle value, const char* name, int low, int high) {
        return kwelo::python::IntArgument(value, name, low, high);
      },
      "value"_a, "name"_a, "low"_a, "high"_a);
  module.def(
      "bool_argument", [](py::handle value, const char* name) { return kwelo::python::BoolArgument(value, name); },
      "value"_a, "name"_a);

  module.def(
      "pack",
      [](py::handle picture, py::object fit, py::object threshold, py::object dither, py::object invert,
         py::object grey) {
        // The options are taken as plain objects, so that a wrong type is met by the library's own
        // checks and not by pybind11's overload error. They fill PictureArguments by position, and
        // as all five have the same type, a changed order would not be noticed by the compiler.
        const kwelo::DisplayImage image = kwelo::python::PackArgument(
            picture, {std::move(fit), std::move(threshold), std::move(dither), std::move(invert), std::move(grey)});
        // py::bytes copies the array, so the result does not depend on the local image.
        return py::bytes(reinterpret_cast<const char*>(image.data()), image.size());
      },
      "picture"_a, py::kw_only(), "fit"_a = false, "threshold"_a = py::none(), "dither"_a = py::none(),
      "invert"_a = false, "grey"_a = false);
  // The data is checked and turned into an image first, and only then unfolded into rows.
  module.def(
      "unpack", [](py::handle data) { return kwelo::python::Rows(kwelo::python::PackedArgument(data, "data")); },
      "data"_a,
      R"(unpack(data)
--

The 504 packed bytes as 48 rows of 84 pixels (lists of bool, True is black);
a valid picture for pack and Terminal.show.)");
  // All arguments are keyword-only, so that no root can be mistaken for another at the call. The
  // conversion of simulator_dir relies on pybind11/stl.h, which turns None into an empty optional.
  module.def("ports", &Ports, py::kw_only(), "sysfs_root"_a = "/sys", "dev_root"_a = "/dev", "proc_root"_a = "/proc",
             "simulator_dir"_a = py::none(),
             R"(ports(*, sysfs_root='/sys', dev_root='/dev', proc_root='/proc', simulator_dir=None)
--

The serial devices of this machine, found from sysfs without opening any,
then the simulated terminals (kwelosim) this user runs: a list of dicts
with the keys path, kind ('serial' or 'simulated'), stable_path (its
/dev/serial/by-id/ link), driver, vid, pid, manufacturer, product,
serial, in_use_by ('' for no one), console (the kernel console writes
there), login (the getty or login shell on it, '' for none), served_by
(the simulator of a simulated terminal), accessible (this user may open
it) and description (as vuvictl ports words it); None where unknown. The
roots can name other trees laid out as sysfs, /dev and /proc are;
simulator_dir another folder of simulators' registrations than the
user's own.)");
}
