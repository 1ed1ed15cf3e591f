// What the front ends tell the user, worded once: a failed call, characters
// the terminal has no byte for, rows of a text page that do not fit. Each
// front end names its own option where the advice needs one ("--echo",
// "echo=True").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kwelo/result.h"
#include "kwelo/text.h"

namespace vuvi::frontend {

// One line, without a program prefix. A reopen that failed after a hang-up
// reads as the hang-up it is ("device gone (cannot open ...)"); an echo
// names the option that drops it.
std::string FailureText(const kwelo::Result& result, std::string_view echo_option);

// As FailureText, for a program that runs as a service's own user (LCDd's
// driver): a reopen of device refused for permission gives
// permission_advice instead of the advice to the user logged in ("device
// gone (cannot open /dev/ttyUSB0: Permission denied); " + advice).
std::string ServiceFailureText(const kwelo::Result& result, std::string_view echo_option, const std::string& device,
                               std::string_view permission_advice);

// "sent as '?', not in the terminal's character set: '☺' (U+263A), invalid
// UTF-8"; empty when nothing was replaced.
std::string ReplacedText(const std::vector<kwelo::Unencodable>& replaced);

// "2 rows do not fit below row 5": for a front end that refuses the text.
std::string RowsNotFittingText(int cut_rows);
// "2 rows do not fit below row 5 and are left out"; empty for none.
std::string CutRowsText(int cut_rows);

}  // namespace vuvi::frontend
