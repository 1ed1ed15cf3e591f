#include <algorithm>

#include "commands/text_layout.h"
#include "commands/windows1252.h"
#include "kwelo/terminal.h"

namespace kwelo {

TextLayout LayOutText(std::string_view utf8_text, int first_row, bool pad) {
  // Above the top there are no rows; from below the bottom, every row is cut.
  first_row = std::clamp(first_row, 0, kTextRows);
  const vuvi::commands::TextPage page = vuvi::commands::LayOutText(utf8_text, first_row, pad);
  TextLayout layout;
  layout.cut_rows = page.cut_rows;
  for (const vuvi::commands::TextRow& row : page.rows) layout.rows.push_back({row.row, row.text});
  return layout;
}

EncodedText EncodeText(std::string_view utf8_text) {
  EncodedText text;
  text.bytes = vuvi::commands::Utf8ToWindows1252(utf8_text);
  for (auto& piece : vuvi::commands::FindUnencodable(utf8_text)) text.replaced.push_back({piece.utf8, piece.code});
  return text;
}

}  // namespace kwelo
