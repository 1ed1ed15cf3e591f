// Many terminals from one process, 16 at once against one alone: uploads to
// paced simulated terminals, each through an asynchronous terminal of its
// own, against their floor; and the same uploads on 16550 driver models
// that keep the real clock, each line on a thread of its own, for how
// exactly RTS is released after each frame while all of them wait at once.
#pragma once

#include <vector>

#include "bench/figure_table.h"

namespace vuvi::bench {

std::vector<Figure> MeasureManyTerminals();

}  // namespace vuvi::bench
