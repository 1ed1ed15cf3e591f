// `make bench`: every figure the tool can be held to, measured side by side
// in one run and printed as one table of ratios to the line's floor or to
// the value the tool keeps; with --write FILE also into that markdown file.
// --only NAME,... runs some of them: pack, cls, upload, incremental,
// no-reply, turnaround, turnaround-wait, cpu, click, python, lcdd.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/figure_table.h"
#ifdef VUVI_BENCH_LCDD
#include "bench/lcdd_figures.h"
#endif
#include "bench/link_waits.h"
#include "bench/paced_line.h"
#include "bench/packing.h"
#ifdef VUVI_BENCH_PYTHON
#include "bench/python_figures.h"
#endif
#include "bench/turnaround_wait.h"
#include "bench/window_figures.h"

namespace {

using vuvi::bench::Figure;

std::set<std::string> SplitNames(const std::string& list) {
  std::set<std::string> names;
  std::stringstream in(list);
  for (std::string name; std::getline(in, name, ',');) names.insert(name);
  return names;
}

// Qt's notes about the offscreen platform and the runtime directory are
// not figures; real trouble still shows.
void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string write_path;
  std::set<std::string> only;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--write") && i + 1 < argc) {
      write_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      only = SplitNames(argv[++i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  const std::set<std::string> known{"pack",     "cls",        "upload",          "incremental", "no-reply",
                                    "turnaround", "turnaround-wait", "cpu", "click",       "python", "lcdd"};
  for (const std::string& name : only) {
    if (!known.count(name)) {
      std::fprintf(
          stderr,
          "vuvi_bench: --only takes pack, cls, upload, incremental, no-reply, turnaround, turnaround-wait, cpu, "
          "click, python, lcdd; not '%s'\n",
          name.c_str());
      return 2;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it is measured, also through make
  qInstallMessageHandler(QuietQt);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = static_cast<int>(rest.size());
  QApplication app(qt_argc, rest.data());

  vuvi::bench::Machine machine = vuvi::bench::DescribeMachine();
  const auto wanted = [&only](const char* name) { return only.empty() || only.count(name) > 0; };
  std::vector<Figure> figures;
  const auto add = [&figures](std::vector<Figure> more) { figures.insert(figures.end(), more.begin(), more.end()); };

  if (wanted("pack")) add(vuvi::bench::MeasurePacking());
  if (wanted("cls")) add(vuvi::bench::MeasureClsExchange());
  if (wanted("upload") || wanted("incremental")) add(vuvi::bench::MeasureUploads(wanted("incremental")));
  if (wanted("no-reply")) add(vuvi::bench::MeasureNoReplyWaits());
  if (wanted("turnaround")) add(vuvi::bench::MeasureTurnaround());
  if (wanted("turnaround-wait")) add(vuvi::bench::MeasureTurnaroundWaits());
  if (wanted("cpu")) add(vuvi::bench::MeasureUploadCpu());
  if (wanted("click")) add(vuvi::bench::MeasureClicks());
#ifdef VUVI_BENCH_PYTHON
  if (wanted("python")) add(vuvi::bench::MeasurePython());
#endif
#ifdef VUVI_BENCH_LCDD
  if (wanted("lcdd")) add(vuvi::bench::MeasureLcdd());
#endif

  machine.load_after = vuvi::bench::LoadAverages();
  const std::string table = vuvi::bench::RenderTable(figures);
  const std::string missed = vuvi::bench::RenderMissed(figures);
  std::printf("\n%s\n%s\n%s", table.c_str(), missed.c_str(), vuvi::bench::RenderMachine(machine).c_str());
  if (!write_path.empty()) {
    std::string error;
    if (!vuvi::bench::WriteLatestRun(
            write_path, vuvi::bench::RenderMachine(machine) + "\n" + table + "\n" + missed + "\n", &error)) {
      std::fprintf(stderr, "vuvi_bench: %s\n", error.c_str());
      return 1;
    }
    std::printf("written to %s\n", write_path.c_str());
  }
  return 0;
}
