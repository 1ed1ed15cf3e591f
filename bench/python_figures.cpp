/*
 * Runs Python and C++ helper programs as processes of their own and turns their times into table
 * rows. A command line is put together from shell-quoted parts, run to its end by RunTimed, and
 * the last line it printed is read as milliseconds; the Python time over its C++ counterpart then
 * gives the ratio. The simulated terminals serve from this process, and the helpers reach them by
 * device path, so a terminal has to be started before the first command that names it and live
 * past the last. A helper that fails ends the whole bench.
 */
#include "bench/python_figures.h"

#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/samples.h"
#include "bench/setup.h"
#include "sim/simulated_terminal.h"

namespace vuvi::bench {

namespace {

constexpr int kClearRuns = 50;
constexpr int kRounds = 4;  // C++ and Python take turns, so a drift in the load meets both
constexpr int kImportRuns = 5;
constexpr int kTenRounds = 15;
constexpr int kShowRuns = 3;

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens the string again. The text it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Run {
  double ms = 0;  // the whole process, as a user waits for it
  std::string output;
};

Run RunTimed(const std::string& command) {
  Run run;
  const auto start = Steady::now();
  // Folding stderr into the pipe puts a helper's error text into output, where the failure message
  // below can show it.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) Fail("cannot run " + command);
  // A line longer than 511 characters arrives in pieces, and appending joins them again.
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  // pclose waits for the process to exit, so the clock is read after it; read before, the time
  // would leave out the interpreter's shutdown.
  const int status = ::pclose(pipe);
  run.ms = MsSince(start);
  if (status != 0) Fail(command + ": " + run.output);
  return run;
}

// The assignment in front of the command sets PYTHONPATH for that one process. The arguments go in
// as they are, so callers quote the paths in them.
std::string PythonCommand(const std::string& arguments) {
  return "PYTHONPATH=" + Quoted(KWELO_MODULE_DIR) + " " + Quoted(KWELO_PYTHON) + " " +
         Quoted(KWELO_PYTHON_BENCH) + " " + arguments;
}

// The number a helper prints last, in milliseconds; a warning the
// interpreter printed before it does not count.
double PrintedMs(const std::string& command, double* process_ms = nullptr) {
  const Run run = RunTimed(command);
  if (process_ms) *process_ms = run.ms;
  // Without the trim the last newline would be the final character and the line after it empty.
  // From "warning\n3.25\n" the newline at index 7 remains and the number is read from index 8.
  // Output of blanks alone wraps npos + 1 to 0, leaves an empty string and ends in the catch.
  const std::string trimmed = run.output.substr(0, run.output.find_last_not_of(" \n") + 1);
  const std::size_t line = trimmed.find_last_of('\n');
  try {
    return std::stod(trimmed.substr(line == std::string::npos ? 0 : line + 1));
  } catch (const std::exception&) {
    // Fail does not return, so no value is needed on this path.
    Fail(command + " printed no time: " + run.output);
  }
}

// The return value is the time the script took and printed itself; process_ms receives the wall
// time of the whole process, interpreter start included.
double PythonMs(const std::string& arguments, double* process_ms = nullptr) {
  return PrintedMs(PythonCommand(arguments), process_ms);
}

std::string Ms(double ms) {
  return Fixed(ms, ms < 100 ? 3 : 1) + " ms";
}

}  // namespace

std::vector<Figure> MeasurePython() {
  sim::SimulatedTerminal terminal(Paced());
  Start(terminal);
  const std::string device = terminal.DevicePath();
  std::vector<Figure> figures;

  // Dividing each median by kRounds while adding gives their mean: 10, 10, 12 and 12 ms add up as
  // 2.5 + 2.5 + 3 + 3 = 11 ms.
  double cpp = 0, python = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Both from a process of their own, as a user's program would be.
    cpp += PrintedMs(Quoted(KWELO_CLEAR_PATH) + " " + Quoted(device) + " " + std::to_string(kClearRuns)) / kRounds;
    python += PythonMs("clear " + Quoted(device) + " " + std::to_string(kClearRuns)) / kRounds;
  }
  std::printf("CLS from Python: %.3f ms, from C++ %.3f ms (means of %d medians of %d)\n", python, cpp, kRounds,
              kClearRuns);
  // The goal is checked on the unrounded ratio, so 1.01004 is shown as 1.0100 and still misses it.
  figures.push_back({.name = "Python t.clear() / C++ Clear()",
                     .ratio = Fixed(python / cpp, 4),
                     .measured = Ms(python) + ", mean of " + std::to_string(kRounds) + " medians of " +
                                 std::to_string(kClearRuns),
                     .reference = "C++ " + Ms(cpp) + " on the same paced terminal",
                     .goal = "≤ 1.01",
                     .met = python / cpp <= 1.01});

  double awaited = 0, on_thread = 0;
  for (int round = 0; round < kRounds; ++round) {
    on_thread += PrintedMs(Quoted(KWELO_CLEAR_PATH) + " " + Quoted(device) + " " + std::to_string(kClearRuns) +
                           " async") / kRounds;
    awaited += PythonMs("async-clear " + Quoted(device) + " " + std::to_string(kClearRuns)) / kRounds;
  }
  std::printf("CLS awaited from Python: %.3f ms, from C++'s AsyncTerminal %.3f ms (means of %d medians of %d)\n",
              awaited, on_thread, kRounds, kClearRuns);
  // The reference also quotes cpp from the blocking rounds, which therefore have to run first.
  figures.push_back({.name = "Python await t.clear() / C++ AsyncTerminal Clear()",
                     .ratio = Fixed(awaited / on_thread, 4),
                     .measured = Ms(awaited) + ", mean of " + std::to_string(kRounds) + " medians of " +
                                 std::to_string(kClearRuns),
                     .reference = "C++ " + Ms(on_thread) + " (Clear().Wait()), blocking Clear() " + Ms(cpp) +
                                  ", on the same paced terminal",
                     .goal = "≤ 1.02",
                     .met = awaited / on_thread <= 1.02});

  // A second paced terminal, for two AsyncTerminals at once.
  sim::SimulatedTerminal second(Paced());
  Start(second);
  const std::string rounds = std::to_string(kTenRounds);
  // The second terminal is already up here, so both measurements run beside the same simulators.
  const double one = PythonMs("ten " + Quoted(device) + " " + rounds);
  const double two = PythonMs("ten-each " + Quoted(device) + " " + Quoted(second.DevicePath()) + " " + rounds);
  std::printf("ten CLS: %.1f ms on one AsyncTerminal, %.1f ms on each of two under gather\n", one, two);
  // A ratio near 1 shows the two terminals working at the same time. With 200 ms on one, 220 ms
  // for both gives 1.1 and meets the goal, while one after the other would come to about 2.
  figures.push_back({.name = "ten CLS on each of two AsyncTerminals under gather / on one",
                     .ratio = Fixed(two / one, 3),
                     .measured = Ms(two) + " for both, median of " + rounds,
                     .reference = "ten on one: " + Ms(one),
                     .goal = "≤ 1.2",
                     .met = two / one <= 1.2});

  // An interpreter keeps a module once it is imported, so each sample needs a new process.
  std::vector<double> imports;
  for (int i = 0; i < kImportRuns; ++i) imports.push_back(PythonMs("import"));
  const double import_ms = Median(imports);
  std::printf("import kwelo: median %.2f ms of %d fresh interpreters\n", import_ms, kImportRuns);
  // With nothing to compare against, the ratio column carries the time itself and met stays empty.
  figures.push_back({.name = "import kwelo",
                     .ratio = Ms(import_ms),
                     .measured = "median of " + std::to_string(kImportRuns) + " fresh interpreters",
                     .reference = "",
                     .goal = "",
                     .met = std::nullopt});

  // A PNG of a photo, as a user would hand one over.
  QTemporaryDir scratch;
  // The directory is deleted with scratch, which must outlive the last command that reads the PNG.
  const std::string png = scratch.filePath("spheres.png").toStdString();
  // The validity test comes first, so nothing is saved when the directory was not made. A picture
  // that does not load is a null image, whose save fails too.
  if (!scratch.isValid() || !QImage(VUVI_SOURCE_DIR "/docs/examples/spheres.jpg").save(QString::fromStdString(png))) {
    Fail("cannot write the PNG for the show figure");
  }
  // Only whole processes are compared, since vuvictl's time includes its own start; the time of
  // show() alone is just reported beside them.
  std::vector<double> python_process, python_show, vuvictl;
  for (int i = 0; i < kShowRuns; ++i) {
    double process = 0;
    python_show.push_back(PythonMs("show " + Quoted(device) + " " + Quoted(png), &process));
    python_process.push_back(process);
    vuvictl.push_back(RunTimed(Quoted(VUVICTL_PATH) + " --port " + Quoted(device) + " --quiet image " +
                               Quoted(png) + " --fit --dither floyd-steinberg")
                          .ms);
  }
  const double py = Median(python_process), cli = Median(vuvictl);
  std::printf("a PNG shown: python3 %.1f ms (show() %.1f ms), vuvictl image %.1f ms\n", py, Median(python_show), cli);
  figures.push_back({.name = "Python show() of a PNG / vuvictl image",
                     .ratio = Fixed(py / cli, 3),
                     .measured = "python3 " + Ms(py) + " (show() itself " + Ms(Median(python_show)) +
                                 "), median of " + std::to_string(kShowRuns) + " processes",
                     .reference = "vuvictl image " + Ms(cli) + ", the same file and options",
                     .goal = "",
                     .met = std::nullopt});
  return figures;
}

}  // namespace vuvi::bench
