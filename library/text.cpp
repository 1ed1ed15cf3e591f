#include <algorithm>

#include "commands/text_layout.h"
#include "commands/windows1252.h"
#include "kwelo/text.h"

namespace kwelo {

TextLayout LayOutText(std::string_view utf8_text, int first_row, bool pad) {
  // Above the top there are no rows; from below the bottom, every row is cut.
  first_row = std::clamp(first_row, 0, kTextRows);
  return vuvi::commands::LayOutText(utf8_text, first_row, pad);
}

EncodedText EncodeText(std::string_view utf8_text) {
  EncodedText text;
  text.bytes = vuvi::commands::Utf8ToWindows1252(utf8_text);
  text.replaced = vuvi::commands::FindUnencodable(utf8_text);
  return text;
}

std::string DecodeText(std::string_view windows1252) {
  return vuvi::commands::Windows1252ToUtf8(windows1252);
}

}  // namespace kwelo
