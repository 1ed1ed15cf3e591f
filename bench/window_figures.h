// Figures of the window itself (offscreen): what the processor spends while
// an upload waits for replies that never come, and how long a click waits
// for its handler while an answered upload runs.
#pragma once

#include <vector>

#include "bench/figure_table.h"

namespace vuvi::bench {

std::vector<Figure> MeasureUploadCpu();
std::vector<Figure> MeasureClickDelay();

}  // namespace vuvi::bench
