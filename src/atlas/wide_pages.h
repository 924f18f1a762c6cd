// The pages past 2^64 - 1, from page 4,099,276,460,824 (whole, crossing 2^64) to the last page below psi13
// (page/wide.h): their primes come from the wide kernel (page/presieve.h), split
// between threads in parts of thousands of groups (or, for many pages, a page a thread), and their figures and pictures are
// made from those primes. A page file of them is the same stamped PCX file as below
// 2^64; verify checks it by the Baillie-PSW test (page/lucas.h), a method that shares
// nothing with the kernel's, so that one fault cannot hide in both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "page/image.h"
#include "page/stats.h"
#include "page/wide.h"

namespace zemtar {

// The first page the wide kernel builds: the page that crosses 2^64, whole, its numbers
// from 2^64 on included (libprimesieve's pages end before it, at 2^64 - 1).
inline constexpr std::uint64_t kFirstWidePage = kLastPage;
inline constexpr bool IsWidePage(std::uint64_t page) { return page >= kFirstWidePage && page <= kWideLastPage; }

// A page's figures past 2^64: the counts in `counts` (its first_number, last_number,
// max_gap_start, first_prime and last_prime left 0), the numbers beside them as Wide.
struct WidePageStats {
  PageStats counts;
  Wide first_number = 0;
  Wide last_number = 0;
  Wide max_gap_start = 0;
  Wide first_prime = 0;  // 0 when the page holds none
  Wide last_prime = 0;
};

// The groups a thread takes of a page at a time, on `threads` threads (0: every core).
// The kernel's set-up costs under a millisecond a call (a page's groups take some 0.4 s
// in all), so a page on many threads is cut into about four parts a thread, that a
// thread slowed by other work leaves little behind; a page on one thread is cut into a
// few parts all the same, that a stop is seen between them within a tenth of a second.
int WidePartGroups(std::uint64_t page, int threads);

// How a list of `pages` wide pages shares `threads` threads (0: every core): `side_by_side`
// pages at once, each on `per_page` threads. With as many pages as threads or more, each
// page runs on one thread, so that it pays its sieve's set-up and its own tail once,
// and the threads are never idle between parts of a page.
struct WideThreads {
  int side_by_side = 1;
  int per_page = 1;
};
WideThreads WideThreadsFor(std::uint64_t pages, int threads);

// The primes of page `page` as offsets from its first number, in order, on `threads`
// threads (0: every core); empty when stopped.
std::vector<std::uint32_t> WidePagePrimes(std::uint64_t page, int threads, std::stop_token stop = {});

// The figures of page `page` from its primes (WidePagePrimes): the patterns and the gap
// that begin on it, ended by the primes after it.
WidePageStats WideStatsOf(std::uint64_t page, const std::vector<std::uint32_t>& primes);

// Adds page figures `s` to the total of pages before it (first: `s` is the first):
// counts summed, the largest gap kept (the first of equal ones), the first page's
// first prime, the last page's last.
void AddWideStats(WidePageStats& total, const WidePageStats& s, bool first);

// The page's picture, as the builder draws one below 2^64; unfinished when stopped.
PageImage DrawWidePage(std::uint64_t page, int threads, std::stop_token stop = {});

// Whether `image`, read from a file of page 4,099,276,460,824, is that page as it was
// written before the atlas went past 2^64: cut off at 2^64 - 1, every group after it
// blank, where the whole page holds primes.
bool IsCutAt2To64(std::uint64_t page, const PageImage& image);

// Checks a wide page's picture candidate by candidate: every set bit a prime, every
// clear one not, by trial division and the Baillie-PSW test. The first wrong candidate
// in words, or none; when stopped, what it says is of no worth.
std::optional<std::string> CheckWidePage(std::uint64_t page, const PageImage& image, int threads, std::stop_token stop = {});

}  // namespace zemtar
