/*
 * Turns measured figures and facts about the host into markdown, and puts such text between two
 * marker lines of a file. The Render functions only build strings; WriteLatestRun alone touches
 * the target file. DescribeMachine leaves load_after empty, so the caller has to set it from
 * LoadAverages before RenderMachine prints it.
 */
#include "bench/figure_table.h"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

namespace vuvi::bench {

namespace {

// WriteLatestRun finds both markers by their exact text. With either one reworded, a section
// already in a file is no longer recognised and a second one is appended.
constexpr char kBeginMarker[] = "<!-- make bench writes the latest run below; edits there are lost -->";
constexpr char kEndMarker[] = "<!-- end of the latest run -->";

// Characters on screen: UTF-8 continuation bytes take no column.
std::size_t Columns(const std::string& text) {
  // Continuation bytes have 10 as their top bits, which the mask turns into 0x80. "≤ 1.05" is 8
  // bytes long but counts as 6 columns.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Pad(const std::string& text, std::size_t width) {
  // The min keeps the unsigned subtraction from wrapping: text wider than the column comes back
  // unpadded.
  return text + std::string(width - std::min(width, Columns(text)), ' ');
}

bool Virtualised() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    // Only the first flags line is looked at. The added space lets the whole-word search also
    // match when hypervisor is the last flag.
    if (line.rfind("flags", 0) == 0) return (line + " ").find(" hypervisor ") != std::string::npos;
  }
  return false;
}

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
  }
  // Reached when the file cannot be read or has no model name line with a colon.
  return "unknown";
}

}  // namespace

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string LoadAverages() {
  std::array<double, 3> load{};
  // getloadavg returns how many samples it filled in, so fewer than three counts as a failure too.
  if (::getloadavg(load.data(), 3) != 3) return "unknown";
  return Fixed(load[0], 2) + ", " + Fixed(load[1], 2) + ", " + Fixed(load[2], 2);
}

Machine DescribeMachine() {
  Machine machine;
  machine.cpu = CpuModel();
  machine.cores = std::thread::hardware_concurrency();
  machine.virtualised = Virtualised();
  utsname name{};
  // If uname fails, kernel stays empty.
  if (::uname(&name) == 0) machine.kernel = std::string(name.sysname) + " " + name.release + " " + name.machine;
  machine.load_before = LoadAverages();
  const std::time_t now = std::time(nullptr);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  machine.date = date;
#if defined(__clang__)
  // Clang defines __GNUC__ as well, so it has to be tested first.
  machine.build = "clang " __clang_version__;
#elif defined(__GNUC__)
  machine.build = "GCC " __VERSION__;
#endif
#ifdef NDEBUG
  machine.build += ", optimised (NDEBUG)";
#else
  machine.build += ", not optimised";
#endif
  return machine;
}

std::string RenderTable(const std::vector<Figure>& figures) {
  const std::array<std::string, 6> header{"figure", "ratio", "measured", "divided by", "goal", "result"};
  std::vector<std::array<std::string, 6>> rows;
  for (const Figure& f : figures) {
    // met has three states, and the empty one must be tested before it is dereferenced.
    const std::string result = !f.met ? "shown" : *f.met ? "met" : "MISSED";
    rows.push_back({f.name, f.ratio, f.measured, f.reference, f.goal.empty() ? "—" : f.goal, result});
  }
  std::array<std::size_t, 6> width{};
  for (std::size_t c = 0; c < width.size(); ++c) {
    // Starting from the heading keeps a column wide enough when its cells are shorter or there are
    // no rows.
    width[c] = Columns(header[c]);
    for (const auto& row : rows) width[c] = std::max(width[c], Columns(row[c]));
  }
  std::ostringstream out;
  auto line = [&](const std::array<std::string, 6>& cells) {
    out << '|';
    for (std::size_t c = 0; c < cells.size(); ++c) out << ' ' << Pad(cells[c], width[c]) << " |";
    out << '\n';
  };
  line(header);
  out << '|';
  // The two extra dashes cover the spaces that line() puts on either side of a cell.
  for (std::size_t w : width) out << std::string(w + 2, '-') << '|';
  out << '\n';
  for (const auto& row : rows) line(row);
  return out.str();
}

std::string RenderMachine(const Machine& m) {
  std::ostringstream out;
  out << "- when: " << m.date << "\n"
      << "- CPU: " << m.cpu << ", " << m.cores << " cores" << (m.virtualised ? ", a virtual machine" : "") << "\n"
      << "- kernel: " << m.kernel << "\n"
      << "- load average (1, 5, 15 min): " << m.load_before << " before, " << m.load_after << " after\n"
      << "- build: " << m.build << "\n";
  return out.str();
}

std::string RenderMissed(const std::vector<Figure>& figures) {
  std::string missed;
  for (const Figure& f : figures) {
    // A figure without a verdict is not a miss, so it is left out here.
    if (f.met && !*f.met) missed += (missed.empty() ? "" : "; ") + f.name;
  }
  return "Goals missed: " + (missed.empty() ? std::string("none") : missed) + ".";
}

bool WriteLatestRun(const std::string& path, const std::string& text, std::string* error) {
  std::string before, after;
  {
    // The whole file is read before it is opened again for truncation. A missing file reads as
    // empty and takes the append path.
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string content = whole.str();
    const auto begin = content.find(kBeginMarker);
    // The end marker counts only after the begin marker; a begin marker without one is treated as
    // no section at all.
    const auto end = begin == std::string::npos ? std::string::npos : content.find(kEndMarker, begin);
    if (end == std::string::npos) {
      before = content.empty() || content.back() == '\n' ? content : content + "\n";
      if (!before.empty()) before += "\n";
    } else {
      before = content.substr(0, begin);
      // sizeof includes the terminating zero, hence the - 1. The rest starts with the newline
      // after the old marker, so repeated runs add no blank lines.
      after = content.substr(end + sizeof kEndMarker - 1);
    }
  }
  std::ofstream out(path, std::ios::trunc);
  out << before << kBeginMarker << "\n\n" << text << "\n" << kEndMarker << (after.empty() ? "\n" : after);
  // Closing flushes the buffer, so a write that fails only then still shows in the check below.
  out.close();
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace vuvi::bench
