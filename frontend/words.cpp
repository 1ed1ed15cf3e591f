/*
 * Builds the user-facing lines for failed calls, replaced characters and text rows that do not
 * fit. ServiceFailureText() handles permission errors itself and leaves the rest to FailureText(),
 * as CutRowsText() builds on RowsNotFittingText().
 */
#include "frontend/words.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kwelo/limits.h"
#include "kwelo/ports.h"

namespace vuvi::frontend {

std::string FailureText(const kwelo::Result& result, std::string_view echo_option) {
  switch (result.outcome()) {
    case kwelo::Outcome::OpenFailed: return "device gone (" + result.message() + ")";
    case kwelo::Outcome::InvalidReply:
      if (result.echo()) return "invalid reply frame: the adapter echoes what it sends; use " + std::string(echo_option);
      // An invalid reply without an echo keeps the library's own message.
      break;
    default: break;
  }
  return result.message();
}

std::string ServiceFailureText(const kwelo::Result& result, std::string_view echo_option, const std::string& device,
                               std::string_view permission_advice) {
  if (result.outcome() == kwelo::Outcome::OpenFailed) {
    const kwelo::OpenError& error = result.open_error();
    // The number is compared with errno values only for a System error; other kinds get the
    // general text.
    if (error.kind == kwelo::OpenError::Kind::System && (error.error == EACCES || error.error == EPERM)) {
      return "device gone (cannot open " + kwelo::Printable(device) + ": " + std::strerror(error.error) + "); " +
             std::string(permission_advice);
    }
  }
  return FailureText(result, echo_option);
}

std::string ReplacedText(const std::vector<kwelo::Unencodable>& replaced) {
  if (replaced.empty()) return {};
  std::string text = "sent as '?', not in the terminal's character set:";
  const char* separator = " ";
  bool invalid_told = false;
  for (const kwelo::Unencodable& piece : replaced) {
    // U+FFFD counts as malformed too, so a genuine one in the text is also reported as invalid
    // UTF-8.
    if (!piece.code || *piece.code == 0xFFFD) {
      // Malformed bytes, or what the shell's malformed bytes became: once.
      if (invalid_told) continue;
      invalid_told = true;
      text += separator;
      text += "invalid UTF-8";
    } else {
      // Room for "U+", eight hex digits and the terminator; shorter codes are padded to four
      // digits, as in U+0041.
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*piece.code));
      text += separator;
      text += "'" + piece.utf8 + "' (" + code + ")";
    }
    separator = ", ";
  }
  return text;
}

std::string RowsNotFittingText(int cut_rows) {
  // Rows count from 0, so the last usable one is kTextRows - 1.
  return std::to_string(cut_rows) + (cut_rows == 1 ? " row does" : " rows do") + " not fit below row " +
         std::to_string(kwelo::kTextRows - 1);
}

std::string CutRowsText(int cut_rows) {
  // Zero or less means nothing was cut; 1 gives "1 row does not fit ... and is left out".
  if (cut_rows <= 0) return {};
  return RowsNotFittingText(cut_rows) + " and " + (cut_rows == 1 ? "is" : "are") + " left out";
}

}  // namespace vuvi::frontend
