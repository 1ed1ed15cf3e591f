// Packing the display image from a picture in memory (Google Benchmark): the
// packer reads the 84 x 48 pixels it needs and no more, so a large picture
// packs as fast as a small one.
#pragma once

#include <vector>

#include "bench/figure_table.h"

namespace vuvi::bench {

std::vector<Figure> MeasurePacking();

}  // namespace vuvi::bench
