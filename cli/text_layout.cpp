#include "cli/text_layout.h"

#include "cli/exit_status.h"
#include "cli/vuvictl.h"
#include "commands/windows1252.h"

namespace vuvi::cli {

int SendTextPage(commands::TerminalCommands& commands, std::string_view utf8_text, int first_row, bool clear,
                 const Console& console) {
  const TextPage page = LayOutText(utf8_text, first_row, !clear);
  if (page.cut_rows > 0) {
    console.err << "vuvictl: text: " << page.cut_rows << (page.cut_rows == 1 ? " row does" : " rows do")
                << " not fit below row " << kTextRows - 1 << " and " << (page.cut_rows == 1 ? "is" : "are")
                << " left out" << std::endl;
  }
  auto failed = [&] {
    console.err << "vuvictl: " << FailureText(commands.Link(), commands.Link().LastResult()) << std::endl;
    return kExitNotAccepted;
  };
  auto stop = [&] { return console.interrupted && console.interrupted(); };
  if (clear && commands.CmdClearScreen() != 0) return failed();
  for (const TextRow& row : page.rows) {
    if (stop()) return kExitInterrupted;
    if (commands.CmdSetTextCursor(0, static_cast<commands::Byte>(row.row)) != 0) return failed();
    if (commands.CmdPrintString(row.text) != 0) return failed();
  }
  return kExitAccepted;
}

}  // namespace vuvi::cli
