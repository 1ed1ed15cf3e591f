// The public dither methods as the picture code names them.
#pragma once

#include <optional>

#include "kwelo/picture.h"
#include "picture/dither.h"

namespace kwelo {

// Nothing for a value that is none of the methods (a cast from a number).
inline std::optional<vuvi::picture::Dither> InternalDither(Dither method) {
  switch (method) {
    case Dither::FloydSteinberg: return vuvi::picture::Dither::FloydSteinberg;
    case Dither::Atkinson: return vuvi::picture::Dither::Atkinson;
    case Dither::Ordered: return vuvi::picture::Dither::Ordered;
  }
  return std::nullopt;
}

}  // namespace kwelo
