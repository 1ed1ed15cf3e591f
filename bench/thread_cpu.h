// The processor time of this process's threads one by one, so that a figure
// can tell the simulated terminals' threads (serving in the same process)
// from the threads of the tool that drives them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <set>

namespace vuvi::bench {

using ThreadIds = std::set<pid_t>;

// The threads running now.
ThreadIds RunningThreads();
// Those of after that were not in before.
ThreadIds Started(const ThreadIds& before, const ThreadIds& after);
// The processor time of these threads so far (one that has ended counts 0).
std::chrono::nanoseconds CpuOf(const ThreadIds& threads);

// The threads of the process other than the simulators': each figure takes
// its reading before and after its run.
class HostCpu {
 public:
  explicit HostCpu(ThreadIds simulators) : simulators_(std::move(simulators)) {}
  // All threads but the simulators', as they are now, and their time.
  void Start();
  // Processor time of those threads since Start, and of the simulators'.
  double HostMs() const;
  double SimulatorMs() const;

 private:
  ThreadIds simulators_;
  ThreadIds host_;
  std::chrono::nanoseconds host_start_{};
  std::chrono::nanoseconds simulators_start_{};
};

}  // namespace vuvi::bench
