// The LCDd driver in Debian's LCDd against a paced kwelosim: a row's update
// and the whole screen's on the line, and LCDd's frame interval while the
// line is busy (lcdd_bench.py measures; this runs it).
#pragma once

#include <vector>

#include "bench/figure_table.h"

namespace vuvi::bench {

// Empty, with a line on stderr, where LCDd is not installed.
std::vector<Figure> MeasureLcdd();

}  // namespace vuvi::bench
