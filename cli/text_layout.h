// `text`: longer text laid out over the LCD's text rows and sent row by row,
// each as a text-cursor command and a print command.
#pragma once

#include <string_view>

#include "kwelo/terminal.h"

namespace vuvi::cli {

struct Console;

// Lays out and sends text: CLS first when clear (rows are then not padded),
// then each row. Warns on stderr about rows cut off first; stops at the
// first failed exchange. Returns the exit status.
int SendTextPage(kwelo::Terminal& terminal, std::string_view utf8_text, int first_row, bool clear,
                 const Console& console);

}  // namespace vuvi::cli
