#include "cli/text_layout.h"

#include "cli/exit_status.h"
#include "cli/vuvictl.h"

namespace vuvi::cli {

int SendTextPage(kwelo::Terminal& terminal, std::string_view utf8_text, int first_row, bool clear,
                 const Console& console) {
  // Told before anything is sent, from the layout the terminal will send.
  const int cut_rows = kwelo::LayOutText(utf8_text, first_row, !clear).cut_rows;
  if (cut_rows > 0) {
    console.err << "vuvictl: text: " << cut_rows << (cut_rows == 1 ? " row does" : " rows do") << " not fit below row "
                << kwelo::kTextRows - 1 << " and " << (cut_rows == 1 ? "is" : "are") << " left out" << std::endl;
  }
  return ReportFailure(terminal.ShowText(utf8_text, first_row, clear).result, console);
}

}  // namespace vuvi::cli
