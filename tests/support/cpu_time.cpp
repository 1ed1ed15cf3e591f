/*
 * Reads processor time from two sources: the kernel's per-thread figures under /proc for another
 * process, and the POSIX CPU clocks for the caller.
 */
#include "tests/support/cpu_time.h"

#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vuvi::testing {

std::chrono::nanoseconds ProcessCpuTime(pid_t pid) {
  long long total = 0;
  std::error_code error;
  // With the error code, a process that is already gone gives zero instead of an exception.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    long long on_cpu = 0;  // the first field: time spent running, in ns
    // A thread that ends before its file is read adds nothing.
    if (schedstat >> on_cpu) total += on_cpu;
  }
  return std::chrono::nanoseconds(total);
}

namespace {

std::chrono::nanoseconds CpuClock(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

std::chrono::nanoseconds OwnCpuTime() {
  return CpuClock(CLOCK_PROCESS_CPUTIME_ID);
}

std::chrono::nanoseconds ThreadCpuTime() {
  return CpuClock(CLOCK_THREAD_CPUTIME_ID);
}

}  // namespace vuvi::testing
