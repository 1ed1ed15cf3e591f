// The terminal prints 8-bit characters of the Windows "ANSI" set of a German
// system; the window and the shell hand us Unicode as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kwelo/text.h"

namespace vuvi::commands {

// The text is composed (NFC) first, so a letter and its combining accent
// are the one byte the set has for both. Characters with no Windows-1252
// byte, and malformed UTF-8, become '?'.
std::string Utf8ToWindows1252(std::string_view utf8);

// What Utf8ToWindows1252 turns into '?', in order: each such character as
// composed, or piece of malformed UTF-8 as given, once however often it
// occurs.
using Unencodable = kwelo::Unencodable;
std::vector<Unencodable> FindUnencodable(std::string_view utf8);

// The way back, for text laid out byte by byte as the terminal draws it. The
// five bytes the set leaves undefined become '?'.
std::string Windows1252ToUtf8(std::string_view windows1252);

}  // namespace vuvi::commands
