// Text as the terminal takes it: its Windows-1252 bytes and the text page's
// rows, worked out before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kwelo/export.h"
#include "kwelo/limits.h"

namespace kwelo {

// A character of the text that the terminal has no byte for: sent as '?'.
struct Unencodable {
  std::string utf8;               // composed (NFC); malformed bytes as given
  std::optional<char32_t> code;   // its code point; none for malformed UTF-8
  bool operator==(const Unencodable&) const = default;
};

// Text as the terminal takes it, before anything is sent: its Windows-1252
// bytes (Print sends the first kMaxTextBytes of them) and the characters
// that go as '?'.
struct EncodedText {
  std::string bytes;
  std::vector<Unencodable> replaced;
};
KWELO_API EncodedText EncodeText(std::string_view utf8_text);
// The way back: the UTF-8 text of Windows-1252 bytes, as the terminal draws
// them; '?' for the five bytes the set leaves undefined. EncodeText of it
// gives the bytes again.
KWELO_API std::string DecodeText(std::string_view windows1252);

// The text page: what vuvictl text does.
struct TextRow {
  int row = 0;
  std::string text;  // UTF-8, at most kTextColumns characters
  bool operator==(const TextRow&) const = default;
};
struct TextLayout {
  std::vector<TextRow> rows;
  int cut_rows = 0;  // rows of the text below the last row, left out
};
// Word-wrapped at 14 characters from first_row down; a line feed or the two
// characters \n start a new row (\\ is one backslash). With pad, each row is
// filled with spaces to the full width. first_row is taken into 0..6 (from 6
// on, every row is cut).
KWELO_API TextLayout LayOutText(std::string_view utf8_text, int first_row, bool pad);

}  // namespace kwelo
