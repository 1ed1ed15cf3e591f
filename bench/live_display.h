// A live display through the asynchronous face's newest-wins update: 30
// pictures a second for 10 s to a paced simulated terminal. Each picture
// that is still waiting when the next comes is superseded; the terminal
// must end showing the newest, and never get a superseded picture once a
// newer one was handed over.
#pragma once

#include <vector>

#include "bench/figure_table.h"

namespace vuvi::bench {

std::vector<Figure> MeasureLiveDisplay();

}  // namespace vuvi::bench
