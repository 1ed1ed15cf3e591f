#include "commands/text_layout.h"

#include "commands/requests.h"
#include "commands/windows1252.h"

namespace vuvi::commands {

namespace {

constexpr std::size_t kWidth = kTextColumns;
static_assert(kWidth <= kMaxTextBytes, "a row must go in one print command");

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
  for (const std::string& paragraph : Paragraphs(Utf8ToWindows1252(utf8_text))) Wrap(paragraph, lines);

  TextPage page;
  int row = first_row;
  for (std::string& line : lines) {
    if (row >= kTextRows) {
      ++page.cut_rows;
      continue;
    }
    if (pad) line.resize(kWidth, ' ');
    if (!line.empty()) page.rows.push_back({row, Windows1252ToUtf8(line)});
    ++row;
  }
  return page;
}

}  // namespace vuvi::commands
