// What libkwelo.so offers the dynamic linker: the public API, nothing of
// the internals it carries.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kwelo/terminal.h"

namespace kwelo {
namespace {

TEST(Library, VersionIsTheProjects) {
  // The expected value is a macro from the build, so the library and the build must agree on it.
  EXPECT_STREQ(Version(), KWELO_EXPECTED_VERSION);
}

#ifndef KWELO_TESTS_STATIC
TEST(Library, ExportsOnlyKweloSymbols) {
  // nm lists the dynamic symbols the library defines, and c++filt turns them into readable names
  // that the prefix checks can work on.
  const std::string command = std::string("nm -D --defined-only '") + KWELO_LIBRARY_FILE + "' | c++filt";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  char line[4096];
  // The count and the flag keep the test from passing when nm prints nothing, since the loop would
  // then check no name at all.
  int symbols = 0;
  bool terminal_open = false;
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::string text(line);
    // "0000000000006940 T kwelo::DitherName(kwelo::Dither)"
    const std::size_t name_at = text.find(' ', text.find(' ') + 1);
    ASSERT_NE(name_at, std::string::npos) << text;
    // Takes the rest of the line, since a demangled name can itself contain spaces.
    const std::string name = text.substr(name_at + 1);
    EXPECT_EQ(name.rfind("kwelo::", 0), 0u) << "exported: " << name;
    EXPECT_EQ(name.find("kwelo::detail::"), std::string::npos) << "exported: " << name;
    terminal_open |= name.rfind("kwelo::Terminal::Open(", 0) == 0;
    ++symbols;
  }
  EXPECT_GT(symbols, 20);
  EXPECT_TRUE(terminal_open);
}
#endif

}  // namespace
}  // namespace kwelo
