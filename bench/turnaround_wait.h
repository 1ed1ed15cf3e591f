// The turnaround's two ways to wait, side by side: the processor an upload
// takes and how exactly RTS is released, a spin against sleep-then-spin, on
// driver models that keep the real clock and answer every frame.
#pragma once

#include <vector>

#include "bench/figure_table.h"

namespace vuvi::bench {

std::vector<Figure> MeasureTurnaroundWaits();

}  // namespace vuvi::bench
