/*
 * Turns the Python arguments of terminal calls into C++ values, raising ValueError or TypeError
 * for what does not fit. Most functions here lean on the general converters for one value and add
 * the call's own limits. The text calls also encode what they were given, though only to learn
 * which characters would be lost, and put that in a warning. Checks that raise come before the
 * warnings, so a refused text page warns of nothing.
 */
#include "call_arguments.h"

#include <cmath>

#include "arguments.h"
#include "errors.h"
#include "frontend/device.h"
#include "frontend/vocabulary.h"
#include "frontend/words.h"
#include "kwelo/text.h"

namespace kwelo::python {

namespace {

// The characters whose bytes were cut: one byte each in Windows-1252,
// once composed as the encoding composes them.
std::string CutCharacters(py::handle text, std::size_t cut_bytes) {
  // Nothing cut is the usual case and needs no import of unicodedata.
  if (cut_bytes == 0) return {};
  // NFC joins a letter and its combining accent where one character exists for both, so that
  // characters can be counted as bytes. Without it, an "e" with a separate accent would count
  // twice and the slice would start too late.
  const py::str composed = py::module_::import("unicodedata").attr("normalize")("NFC", text);
  const Py_ssize_t length = py::len(composed);
  // The last cut_bytes characters: with 16 characters and 2 bytes cut, those from 14 up to 16.
  return composed[py::slice(length - static_cast<Py_ssize_t>(cut_bytes), length, 1)].cast<std::string>();
}

// Gives one warning for both losses, joined by a semicolon, such as "print: (replaced); cut after
// 14 bytes: 'op' not sent". With nothing replaced and nothing cut it stays silent.
void WarnAboutText(const char* what, const std::vector<Unencodable>& replaced, const std::string& cut) {
  if (replaced.empty() && cut.empty()) return;
  std::string message = what;
  message += ":";
  if (!replaced.empty()) {
    message += " " + vuvi::frontend::ReplacedText(replaced);
    if (!cut.empty()) message += ";";
  }
  if (!cut.empty()) {
    message += " cut after 14 bytes: '" + cut + "' not sent";
  }
  Warn(message);
}

// Seconds as the message gives them: 0.01, 60.
std::string Seconds(int ms) {
  std::string text = std::to_string(ms / 1000);
  if (const int rest = ms % 1000; rest != 0) {
    // Adding 1000 keeps the leading zeros: 10 ms gives "1010", then "010", then "01" without its
    // trailing zero, so "0.01". As rest is not 0, a digit other than '0' is always found.
    std::string fraction = std::to_string(1000 + rest).substr(1);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text;
}

}  // namespace

std::string DeviceArgument(py::handle path) {
  return vuvi::frontend::DevicePathForName(PathArgument(path, "path"));
}

bool VideoArgument(py::handle inverse) {
  return BoolArgument(inverse, "inverse");
}

CursorStyle CursorStyleArgument(py::handle style) {
  const std::string name = TextArgument(style, "style");
  // An unknown name falls through to a ValueError that lists the accepted ones.
  if (const auto known = vuvi::frontend::CursorStyleByName(name)) return *known;
  throw py::value_error("style must be " + vuvi::frontend::CursorStyleChoices("'") + ", not '" + name + "'");
}

CursorPlace CursorArguments(py::handle x, py::handle y) {
  CursorPlace place;
  place.x = IntArgument(x, "x", 0, kMaxCursorX);
  place.y = IntArgument(y, "y", 0, kMaxCursorY);
  return place;
}

std::string PrintArgument(py::handle text) {
  std::string utf8 = TextArgument(text, "text");
  // Told before anything is sent, as vuvictl does: with warnings turned
  // into errors, nothing goes out.
  const EncodedText encoded = EncodeText(utf8);
  // The sizes are unsigned, so the comparison must come before the subtraction: a short text would
  // otherwise wrap to a huge cut. At a limit of 14, 16 bytes give 2.
  const std::size_t cut = encoded.bytes.size() > kMaxTextBytes ? encoded.bytes.size() - kMaxTextBytes : 0;
  WarnAboutText("print", encoded.replaced, CutCharacters(text, cut));
  // The text goes back whole, with nothing cut or replaced; the encoding above served the warning
  // alone.
  return utf8;
}

std::vector<std::uint8_t> GraphicsArgument(py::handle data) {
  std::vector<std::uint8_t> bytes = BytesArgument(data, "data");
  // Empty data is refused as well as too much, as there is no block of 0 bytes to send.
  if (bytes.empty() || bytes.size() > kMaxGraphicsBytes) {
    throw py::value_error("data must be 1 to 16 bytes, not " + std::to_string(bytes.size()));
  }
  return bytes;
}

ShowCall ShowArguments(py::handle picture, const PictureArguments& options, py::handle changed, py::handle home,
                       py::handle progress) {
  ShowCall call;
  call.changed = BoolArgument(changed, "changed");
  call.home = BoolArgument(home, "home");
  call.progress = CallableArgument(progress, "progress");
  // Packed last, so that a wrong flag or progress raises before the picture is converted and
  // warned about.
  call.image = PackArgument(picture, options);
  return call;
}

TextPageCall TextPageArguments(py::handle text, py::handle row, py::handle clear) {
  const std::string utf8 = TextArgument(text, "text");
  TextPageCall call;
  call.row = IntArgument(row, "row", 0, kTextRows - 1);
  call.clear = BoolArgument(clear, "clear");
  // Rows split at line feeds only: a backslash is a backslash.
  for (const char c : utf8) {
    call.text += c;
    // Doubled so that the layout reads it as one plain backslash: a typed backslash and "n" stay
    // two characters and start no new row. Going byte by byte is sound, as no byte within a longer
    // UTF-8 character equals a backslash.
    if (c == '\\') call.text += c;
  }
  const TextLayout layout = LayOutText(call.text, call.row, !call.clear);
  if (layout.cut_rows > 0) {
    throw py::value_error("text: " + vuvi::frontend::RowsNotFittingText(layout.cut_rows));
  }
  // Encodes the text as given, not the copy with doubled backslashes. The cut part is empty
  // because rows that do not fit have already raised.
  WarnAboutText("text_page", EncodeText(utf8).replaced, "");
  return call;
}

double KeyIntervalArgument(py::handle interval) {
  constexpr int kLow = vuvi::frontend::kMinKeyPollMs, kHigh = vuvi::frontend::kMaxKeyPollMs;
  // Python's bool is a subclass of int, so True would pass PyLong_Check and count as 1 second
  // unless ruled out.
  const bool number = (PyFloat_Check(interval.ptr()) || PyLong_Check(interval.ptr())) && !PyBool_Check(interval.ptr());
  if (!number) {
    throw py::type_error("interval must be a number of seconds, not " + TypeName(interval));
  }
  double seconds = PyFloat_AsDouble(interval.ptr());
  // -1.0 is both the error mark and a possible value; only a pending Python error tells them
  // apart. A real -1.0 goes on to the range check.
  if (seconds == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();  // an int too large for a double: out of range
    seconds = HUGE_VAL;
  }
  // NaN fails both comparisons.
  if (!(seconds >= kLow / 1000.0 && seconds <= kHigh / 1000.0)) {
    // The repr shows what the caller passed: 10**400 appears as its digits, not as the infinity
    // put in its place above.
    throw py::value_error("interval must be from " + Seconds(kLow) + " to " + Seconds(kHigh) + " seconds, not " +
                          py::repr(interval).cast<std::string>());
  }
  return seconds;
}

}  // namespace kwelo::python
