#include "cli/text_layout.h"

#include "cli/exit_status.h"
#include "cli/vuvictl.h"
#include "commands/windows1252.h"

namespace vuvi::cli {

namespace {

constexpr std::size_t kWidth = kTextColumns;
static_assert(kWidth <= commands::kMaxTextBytes, "a row must go in one print command");

// Paragraphs of Windows-1252 bytes: split at line feeds and at \n, with a
// doubled backslash kept as one. A tab is a space; a carriage return (text
// from a Windows editor) is dropped.
std::vector<std::string> Paragraphs(std::string_view bytes) {
  std::vector<std::string> paragraphs(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\\' && i + 1 < bytes.size() && (bytes[i + 1] == 'n' || bytes[i + 1] == '\\')) {
      if (bytes[++i] == 'n') {
        paragraphs.emplace_back();
      } else {
        paragraphs.back() += '\\';
      }
    } else if (c == '\n') {
      paragraphs.emplace_back();
    } else if (c == '\t') {
      paragraphs.back() += ' ';
    } else if (c != '\r') {
      paragraphs.back() += c;
    }
  }
  return paragraphs;
}

// Greedy wrapping of one paragraph into lines of at most kWidth bytes.
void Wrap(const std::string& paragraph, std::vector<std::string>& lines) {
  std::string line;
  bool paragraph_start = true;  // leading spaces indent the first line only
  std::size_t i = 0;
  while (true) {
    const std::size_t word_at = paragraph.find_first_not_of(' ', i);
    if (word_at == std::string::npos) break;  // trailing spaces go
    std::size_t word_end = paragraph.find(' ', word_at);
    if (word_end == std::string::npos) word_end = paragraph.size();
    const std::string gap = paragraph.substr(i, word_at - i);
    const std::string word = paragraph.substr(word_at, word_end - word_at);
    i = word_end;

    if (line.size() + gap.size() + word.size() <= kWidth) {
      line += (line.empty() && !paragraph_start) ? "" : gap;
      line += word;
    } else if (!line.empty()) {
      lines.push_back(line);
      line = word;
    } else {
      line = (paragraph_start ? gap : "") + word;
    }
    paragraph_start = false;
    // A word longer than a row is broken where the row ends.
    while (line.size() > kWidth) {
      lines.push_back(line.substr(0, kWidth));
      line.erase(0, kWidth);
    }
  }
  lines.push_back(line);
}

}  // namespace

TextPage LayOutText(std::string_view utf8_text, int first_row, bool pad) {
  std::vector<std::string> lines;
  for (const std::string& paragraph : Paragraphs(commands::Utf8ToWindows1252(utf8_text))) Wrap(paragraph, lines);

  TextPage page;
  int row = first_row;
  for (std::string& line : lines) {
    if (row >= kTextRows) {
      ++page.cut_rows;
      continue;
    }
    if (pad) line.resize(kWidth, ' ');
    if (!line.empty()) page.rows.push_back({row, commands::Windows1252ToUtf8(line)});
    ++row;
  }
  return page;
}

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
