// `text`: longer text laid out over the LCD's text rows and sent row by row,
// each as a text-cursor command and a print command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/terminal_commands.h"
#include "commands/text_layout.h"

namespace vuvi::cli {

struct Console;

using commands::kTextColumns;
using commands::kTextRows;
using commands::LayOutText;
using commands::TextPage;
using commands::TextRow;

// Lays out and sends text: CLS first when clear (rows are then not padded),
// then each row. Warns on stderr about rows cut off; stops at the first
// failed exchange. Returns the exit status.
int SendTextPage(commands::TerminalCommands& commands, std::string_view utf8_text, int first_row, bool clear,
                 const Console& console);

}  // namespace vuvi::cli
