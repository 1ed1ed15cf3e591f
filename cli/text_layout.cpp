#include "cli/text_layout.h"

#include "cli/exit_status.h"
#include "cli/vuvictl.h"
#include "frontend/words.h"

namespace vuvi::cli {

int SendTextPage(kwelo::Terminal& terminal, std::string_view utf8_text, int first_row, bool clear,
                 const Console& console) {
  // Told before anything is sent, from the layout the terminal will send.
  const int cut_rows = kwelo::LayOutText(utf8_text, first_row, !clear).cut_rows;
  if (cut_rows > 0) console.err << "vuvictl: text: " << frontend::CutRowsText(cut_rows) << std::endl;
  return ReportFailure(terminal.ShowText(utf8_text, first_row, clear).result, console);
}

}  // namespace vuvi::cli
