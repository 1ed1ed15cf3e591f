// A program as a user of the installed libkwelo writes it: opens the
// terminal named on the command line, clears it and prints a text.
#include <kwelo/terminal.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kwelo_hello DEVICE TEXT\n");
    return 2;
  }
  kwelo::OpenResult opened = kwelo::Terminal::Open(argv[1]);
  if (!opened) {
    std::fprintf(stderr, "kwelo_hello: %s\n", opened.error.message.c_str());
    return 3;
  }
  kwelo::Terminal& terminal = *opened.terminal;
  if (kwelo::Result cleared = terminal.Clear(); !cleared) {
    std::fprintf(stderr, "kwelo_hello: clear: %s\n", cleared.message().c_str());
    return 1;
  }
  const kwelo::PrintReport printed = terminal.Print(argv[2]);
  if (!printed.result) {
    std::fprintf(stderr, "kwelo_hello: print: %s\n", printed.result.message().c_str());
    return 1;
  }
  std::printf("libkwelo %s: sent %zu bytes\n", kwelo::Version(), printed.sent.size());
  return 0;
}
