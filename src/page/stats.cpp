#include "page/stats.h"

#include "page/masks.h"
#include "page/model.h"

namespace zemtar {

PageStats ComputeStats(std::uint64_t page, const PageImage& image, const PageImage* next) {
  const PageMasks masks(page, image, next);
  PageStats s;
  s.page = page;
  s.first_number = masks.Start();
  s.last_number = s.first_number + kPageStride - 1;
  std::uint64_t previous = 0;
  bool have_previous = false;
  masks.ForEachPrime([&](std::uint64_t o) {
    if (have_previous && o - previous > s.max_gap) {
      s.max_gap = o - previous;
      s.max_gap_start = s.first_number + previous;
    }
    // A prime past the page only closes the last gap.
    if (o >= kPageStride) return false;
    ++s.primes;
    if (!have_previous) s.first_prime = s.first_number + o;
    s.last_prime = s.first_number + o;
    previous = o;
    have_previous = true;
    return true;
  });
  const auto counts = masks.CountPatterns();
  s.twins = counts[0];
  s.triplets = counts[1];
  s.quadruplets = counts[2];
  s.quintuplets = counts[3];
  s.sextuplets = counts[4];
  return s;
}

}  // namespace zemtar
