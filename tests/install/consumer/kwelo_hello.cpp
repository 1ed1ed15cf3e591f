// A program as a user of the installed libkwelo writes it: opens the
// terminal named on the command line, clears it and prints a text; then
// packs the pictures named after it (without sending them), so that the
// link needs the library's picture decoding as well.
#include <kwelo/picture.h>
#include <kwelo/terminal.h>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kwelo_hello DEVICE TEXT [PICTURE...]\n");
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

  kwelo::PictureOptions options;
  options.fit = true;
  options.dither = kwelo::Dither::Atkinson;
  for (int i = 3; i < argc; ++i) {
    const kwelo::Packed packed = kwelo::PackFile(argv[i], options);
    if (!packed) {
      std::fprintf(stderr, "kwelo_hello: %s\n", packed.error.c_str());
      return 1;
    }
    const kwelo::Pixels pixels = kwelo::Unpack(*packed.image);
    std::printf("picture %d: %td black pixels\n", i - 2, std::count(pixels.begin(), pixels.end(), true));
  }
  return 0;
}
