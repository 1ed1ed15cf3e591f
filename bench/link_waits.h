// The waits the link keeps by the clock: an unanswered exchange with a port
// and without one, and the turnaround from the last stop bit to RTS
// released, the latter on a 16550 driver model running on the real clock.
#pragma once

#include <vector>

#include "bench/figure_table.h"

namespace vuvi::bench {

std::vector<Figure> MeasureNoReplyWaits();
std::vector<Figure> MeasureTurnaround();

}  // namespace vuvi::bench
