// What the start of one prime stream costs, in pages' sieving, beside StreamStartPages,
// the table the batch scan cuts its chunks by: at each height the thread CPU time of a
// stream of one page, less that of one page in a stream of 33 (the best of three runs
// each). `prime_run_start` prints one line a height.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "atlas/scan.h"
#include "page/model.h"
#include "page/stream.h"

namespace {

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The least CPU time of three streams over `pages` pages from `first`, each page's figures made.
double StreamSeconds(std::uint64_t first, std::uint64_t pages) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const double start = CpuSeconds();
    zemtar::PrimeRun run(first, first + pages - 1);
    std::uint64_t primes = 0;
    for (std::uint64_t i = 0; i < pages; ++i) {
      run.Next();
      primes += zemtar::StatsOfRun(run).primes;
    }
    best = std::min(best, CpuSeconds() - start);
    if (primes == 0) std::printf("no primes from page %llu?\n", static_cast<unsigned long long>(first));
  }
  return best;
}

}  // namespace

int main() {
  const double heights[] = {1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1.8e19};
  constexpr std::uint64_t kLong = 33;
  std::printf("%-8s %10s %12s %10s %12s %12s\n", "height", "1 page s", "33 pages s", "a page ms", "start pages", "table pages");
  for (const double h : heights) {
    const std::uint64_t first = static_cast<std::uint64_t>(h) / zemtar::kNumbersPerAtlasPage;
    const double one = StreamSeconds(first, 1);
    const double many = StreamSeconds(first, kLong);
    const double page = (many - one) / static_cast<double>(kLong - 1);
    std::printf("%-8.3g %10.4f %12.4f %10.2f %12.1f %12.1f\n", h, one, many, page * 1e3, (one - page) / page,
                zemtar::StreamStartPages(first));
  }
}
