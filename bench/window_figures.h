// Figures of the window itself (offscreen): what the processor spends while
// an upload waits for replies that never come; how long a click waits for
// its handler while an answered upload runs, and how soon a command clicked
// during an upload goes once the upload is over.
#pragma once

#include <vector>

#include "bench/figure_table.h"

namespace vuvi::bench {

std::vector<Figure> MeasureUploadCpu();
std::vector<Figure> MeasureClicks();

}  // namespace vuvi::bench
