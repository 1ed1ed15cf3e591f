// The words of one session line, split the way a POSIX shell splits a simple
// command, so a line reads like the command line it stands for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vuvi::cli {

// Blanks separate words. '...' keeps everything inside as it is; "..." too,
// except that a backslash before " \ $ or ` stands for that character; a
// backslash outside quotes keeps the next character. A # that starts a word
// comments out the rest of the line. Nothing is expanded: $, *, ~, |, ; and >
// are plain characters. Nothing, with *error set, for an unterminated quote
// or a backslash at the end (lines do not continue).
std::optional<std::vector<std::string>> SplitShellWords(std::string_view line, std::string* error);

}  // namespace vuvi::cli
