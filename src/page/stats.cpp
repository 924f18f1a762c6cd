#include "page/stats.h"

#include "page/masks.h"
#include "page/model.h"

namespace zemtar {

PageStats ComputeStats(std::uint64_t page, const PageImage& image, const PageImage* next) {
  const PageMasks masks(page, image, next);
  PageStats s;
  s.page = page;
  s.first_number = masks.Start();
  s.last_number = LastNumberOf(page);
  const PageMasks::Gaps gaps = masks.GapSummary();
  s.primes = gaps.primes;
  if (gaps.primes > 0) {
    s.first_prime = s.first_number + gaps.first;
    s.last_prime = s.first_number + gaps.last;
  }
  if (gaps.max_gap > 0) {
    s.max_gap = gaps.max_gap;
    s.max_gap_start = s.first_number + gaps.max_gap_start;
  }
  SetPatternCounts(s, masks.CountPatterns());
  return s;
}

}  // namespace zemtar
