/*
 * Splits a line into words by a part of the shell's quoting rules, in one pass and without
 * expanding anything. Pieces that touch join into one word: a'b c'"d" gives "ab cd". An open quote
 * or a trailing backslash discards all words and returns nullopt.
 */
#include "cli/shell_words.h"

namespace vuvi::cli {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<std::vector<std::string>> SplitShellWords(std::string_view line, std::string* error) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // also for a word of nothing but "" or ''
  auto fail = [&](const char* why) -> std::optional<std::vector<std::string>> {
    if (error) *error = why;
    return std::nullopt;
  };

  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (IsBlank(c)) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has unspecified content, so it is cleared before reuse.
      word.clear();
      in_word = false;
    } else if (c == '#' && !in_word) {
      // A # inside a word is ordinary: a#b stays whole.
      break;
    } else if (c == '\\') {
      if (++i == line.size()) return fail("a backslash at the end of the line (lines do not continue)");
      word += line[i];
      in_word = true;
    } else if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) return fail("a ' that is not closed");
      word.append(line.substr(i + 1, end - i - 1));
      i = end;
      in_word = true;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i == line.size()) return fail("a \" that is not closed");
        if (line[i] == '"') break;
        // Before any other character the backslash itself is kept, so "a\n" gives a, backslash, n.
        if (line[i] == '\\' && i + 1 < line.size() &&
            std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos) {
          ++i;
        }
        word += line[i];
      }
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  // The last word may have no blank after it to end it.
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace vuvi::cli
