// The words the front ends' options take, one list each: text-cursor
// styles (the threshold's range and the dither names are the library's
// own, kwelo::kMinThreshold and kwelo::DitherByName), and how often a
// watch on the keys may poll.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kwelo/terminal.h"

namespace vuvi::frontend {

// "off", "underline", "blink".
std::optional<kwelo::CursorStyle> CursorStyleByName(std::string_view name);
std::string_view CursorStyleName(kwelo::CursorStyle style);
// "off, underline or blink", for messages; each word between quote.
std::string CursorStyleChoices(std::string_view quote = "");

// Between two polls of the key buffer (vuvictl keys --watch --interval,
// Python's keys(interval)), in milliseconds.
inline constexpr int kMinKeyPollMs = 10;
inline constexpr int kMaxKeyPollMs = 60'000;

}  // namespace vuvi::frontend
