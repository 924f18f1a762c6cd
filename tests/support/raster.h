// A raster of random colour codes, for the tests of the page file and of the screen file.
#pragma once

#include <cstdint>
#include <random>

#include "page/image.h"

namespace zemtar::testing {

// A raster of random colour codes.
inline Raster RandomRaster(unsigned seed) {
  std::mt19937 gen(seed);
  Raster r;
  for (auto& px : r) px = static_cast<std::uint8_t>(gen() & 0x0F);
  return r;
}

}  // namespace zemtar::testing
