/*
 * Runs a Python script through the shell and turns the tab-separated lines it prints into rows for
 * the figure table. Paths reach the script as environment assignments and arguments on one quoted
 * command line. Its stdout and stderr come back through one pipe, which is read to the end before
 * any line is parsed.
 */
#include "bench/lcdd_figures.h"
#include "bench/setup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace vuvi::bench {
namespace {

// A quote inside the text closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::vector<Figure> MeasureLcdd() {
  if (::access("/usr/sbin/LCDd", X_OK) != 0) {
    std::fprintf(stderr, "vuvi_bench: no LCDd figures: Debian's LCDd is not installed (apt-get install lcdproc)\n");
    return {};
  }
  const std::string command = "KWELO_MODULE=" + Quoted(KWELO_LCDD_MODULE) + " KWELOSIM=" + Quoted(KWELOSIM_PATH) +
                              " VUVICTL=" + Quoted(VUVICTL_PATH) + " PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 " +
                              Quoted(KWELO_LCDD_BENCH) + " " + Quoted(KWELO_LCDD_TESTS) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) Fail(std::string("cannot run ") + KWELO_LCDD_BENCH);
  std::string output;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = ::pclose(pipe);

  std::vector<Figure> figures;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    // Other output, stderr included, is skipped here but still appears in the failure message
    // below.
    if (fields.size() != 7 || fields[0] != "figure") continue;
    Figure figure{.name = fields[1], .ratio = fields[2], .measured = fields[3], .reference = fields[4],
                  .goal = fields[5], .met = std::nullopt};
    // A dash leaves met unset, so the figure carries no verdict; any word but yes counts as
    // missed.
    if (fields[6] != "-") figure.met = fields[6] == "yes";
    std::printf("%s: %s (%s)\n", figure.name.c_str(), figure.ratio.c_str(), figure.measured.c_str());
    figures.push_back(figure);
  }
  // A failing exit status discards even figures that parsed well.
  if (status != 0 || figures.empty()) Fail("the LCDd figures failed:\n" + output);
  return figures;
}

}  // namespace vuvi::bench
