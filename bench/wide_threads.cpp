// A page past 2^64 - 1 on one thread and on many: the wall time of WidePagePrimes (the
// primes of the whole page, as stats takes them) on each thread count given, the least
// and the median of ROUNDS runs, and the speed-up of the least over the one-thread least.
// The least shows what the code does when no other work shares the cores. Then the
// time of the figures made from the primes, on one thread (stats's part that is not split). Then the
// time of the figures made from the primes, on one thread (stats's part that is not split).
//
//   build/bench/wide_threads [PAGE] [ROUNDS] [THREADS ...]      22222222222222, 15, 1 and every core
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "atlas/wide_pages.h"
#include "parallel/run.h"

int main(int argc, char** argv) {
  const std::uint64_t page = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 22'222'222'222'222ULL;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  std::vector<int> counts;
  for (int i = 3; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, zemtar::Cores()};
  double one = 0;
  std::size_t primes = 0;
  for (const int threads : counts) {
    std::vector<double> wall;
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      primes = zemtar::WidePagePrimes(page, threads).size();
      wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(wall.begin(), wall.end());
    if (threads == counts.front()) one = wall.front();
    std::printf("page %llu, %zu primes, -j %2d: least %.4f s, median %.4f s, speed-up (least) %.2fx\n",
                static_cast<unsigned long long>(page), primes, threads, wall.front(), wall[wall.size() / 2], one / wall.front());
  }
  // What stats does on one thread after the primes: the figures, and the primes after the page.
  const std::vector<std::uint32_t> all = zemtar::WidePagePrimes(page, 0);
  const auto start = std::chrono::steady_clock::now();
  const zemtar::WidePageStats s = zemtar::WideStatsOf(page, all);
  std::printf("page %llu: its figures from its primes (%llu twins) in %.4f s on one thread\n",
              static_cast<unsigned long long>(page), static_cast<unsigned long long>(s.counts.twins),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
