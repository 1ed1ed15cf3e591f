// The processor time a process has used so far, all its threads together,
// for checking that a wait costs next to nothing.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace vuvi::testing {

// Another process, while it runs (from /proc/PID/task/*/schedstat).
std::chrono::nanoseconds ProcessCpuTime(pid_t pid);
// This process.
std::chrono::nanoseconds OwnCpuTime();
// The calling thread alone.
std::chrono::nanoseconds ThreadCpuTime();

}  // namespace vuvi::testing
