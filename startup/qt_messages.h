// Qt's own messages (warnings of its plugins, its platform, its readers) on
// standard error in the program's voice: each line after "PROGRAM: ", as
// every other line the program prints. Installed by each program's main,
// never by the library, which runs inside programs of other people.
#pragma once

#include <string>
#include <string_view>

namespace vuvi::startup {

// From now on, every message Qt gives goes to stderr as PrefixedLines does
// it. program must outlive the process (a literal).
void RouteQtMessages(const char* program);

// Each line of text as "PROGRAM: line\n"; empty lines are left out.
std::string PrefixedLines(std::string_view program, std::string_view text);

}  // namespace vuvi::startup
