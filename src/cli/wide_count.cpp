/*
 * Counts a range past 2^64 - 1 with CountWideRange, which drives a progress bar through two
 * callbacks. The bar is finished before the counts or an exception leave.
 */
#include "cli/wide_count.h"

#include <memory>

#include "cli/progress.h"

namespace zemtar {

WideCounts CountPast2To64(Wide lo, Wide hi, const std::array<bool, kCountKinds>& kinds, int threads, bool quiet) {
  WideCountOptions options;
  options.lo = lo;
  options.hi = hi;
  options.kinds = kinds;
  options.threads = threads;
  options.stop = InterruptToken();
  ProgressLine line;
  line.unit = " parts";
  std::unique_ptr<Progress> progress;
  // The bar needs the number of parts, so it stays null until planned runs, which must come before
  // counted.
  options.planned = [&](std::uint64_t parts) { progress = std::make_unique<Progress>(parts, "count", !quiet, line); };
  options.counted = [&] { progress->Add(1); };
  WideCounts counts;
  try {
    counts = CountWideRange(options);
  } catch (...) {
    if (progress) progress->Finish();
    throw;
  }
  if (progress) progress->Finish();
  return counts;
}

}  // namespace zemtar
