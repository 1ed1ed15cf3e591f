// Exchanges with the simulated terminal answering at the speed of the real
// line (on a pty, served by its own thread), against the line's floor: one
// CLS, a whole picture, and an update that sends only what changed.
#pragma once

#include <vector>

#include "bench/figure_table.h"

namespace vuvi::bench {

std::vector<Figure> MeasureClsExchange();
// The upload's figure, then the incremental updates against it.
std::vector<Figure> MeasureUploads(bool with_incremental);

}  // namespace vuvi::bench
