// The Python module against the C++ library: one CLS exchange each on the
// paced simulated terminal, blocking and awaited; ten on each of two
// AsyncTerminals at once against ten on one; the module's import, and a
// picture shown from Python next to vuvictl image.
#pragma once

#include <vector>

#include "bench/figure_table.h"

namespace vuvi::bench {

std::vector<Figure> MeasurePython();

}  // namespace vuvi::bench
