/*
 * Reads the processor time of single threads from Linux's /proc and splits it between the
 * simulators and the rest. HostCpu::Start picks the other threads and notes both sums, which the
 * two readings later subtract, so it has to come before them. A thread born after Start is in
 * neither set.
 */
#include "bench/thread_cpu.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vuvi::bench {

namespace {

double Ms(std::chrono::nanoseconds ns) {
  return std::chrono::duration<double, std::milli>(ns).count();
}

}  // namespace

ThreadIds RunningThreads() {
  ThreadIds ids;
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty set instead of an
  // exception.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    try {
      ids.insert(static_cast<pid_t>(std::stol(task.path().filename().string())));
    } catch (const std::exception&) {
    }
  }
  return ids;
}

ThreadIds Started(const ThreadIds& before, const ThreadIds& after) {
  ThreadIds started;
  // Both ranges must be sorted, as a set is: {1, 2} before and {2, 3} after leave {3}.
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(started, started.end()));
  return started;
}

std::chrono::nanoseconds CpuOf(const ThreadIds& threads) {
  long long total = 0;
  for (const pid_t id : threads) {
    // The first field: time spent on a processor, in nanoseconds.
    std::ifstream schedstat("/proc/self/task/" + std::to_string(id) + "/schedstat");
    long long on_cpu = 0;
    if (schedstat >> on_cpu) total += on_cpu;
  }
  return std::chrono::nanoseconds(total);
}

void HostCpu::Start() {
  host_ = Started(simulators_, RunningThreads());
  host_start_ = CpuOf(host_);
  simulators_start_ = CpuOf(simulators_);
}

double HostCpu::HostMs() const {
  return Ms(CpuOf(host_) - host_start_);
}

double HostCpu::SimulatorMs() const {
  return Ms(CpuOf(simulators_) - simulators_start_);
}

}  // namespace vuvi::bench
