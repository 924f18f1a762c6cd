// The prime stream against libprimesieve's own list of the primes: every stretch a
// walk is given holds the page's next primes and, after them, the next five (all
// there are at 2^64), at every border of the iterator's buffers and of the pages, at
// page 0 and on the last page; a walk stopped early leaves the next page whole.
#include <gtest/gtest.h>

#include <primesieve.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "page/model.h"
#include "page/stream.h"

namespace zemtar {
namespace {

// The primes of pages first .. last and the 2,000 numbers after (none past 2^64).
std::vector<std::uint64_t> PlainPrimes(std::uint64_t first, std::uint64_t last) {
  const std::uint64_t end = LastNumberOf(last);
  std::vector<std::uint64_t> primes;
  primesieve::generate_primes(FirstNumberOf(first), end + std::min<std::uint64_t>(2000, kLastNumber - end), &primes);
  return primes;
}

TEST(PrimeStream, EveryStretchHoldsThePagesNextPrimesAndTheFiveAfter) {
  struct Run {
    std::uint64_t first;
    std::uint64_t last;
  };
  for (const Run& r : {Run{0, 2}, Run{222'222, 222'224}, Run{kLastPage - 1, kLastPage}}) {
    const std::vector<std::uint64_t> plain = PlainPrimes(r.first, r.last);
    PrimeRun run(r.first, r.last);
    std::size_t k = 0;  // plain[k] is the next prime to be walked
    for (std::uint64_t page = r.first; page <= r.last; ++page) {
      run.Next();
      ASSERT_EQ(run.Page(), page);
      std::size_t stretches = 0;
      std::size_t short_after = 0;  // stretches with fewer than five primes after the walked ones
      run.Walk([&](std::span<const std::uint64_t> primes, std::size_t n) {
        ++stretches;
        EXPECT_GE(n, 1U);
        EXPECT_LE(n, primes.size());
        const std::size_t left = plain.size() - k;
        // The plain list ends 2,000 past the run, or at the largest prime below 2^64.
        if (plain.back() == kLastPrime) {
          EXPECT_LE(primes.size(), left) << "page " << page << ": primes past 2^64";
        } else if (left < n + PrimeRun::kLook) {
          ADD_FAILURE() << "page " << page << ": the plain list is too short";
          return false;
        }
        const std::size_t size = std::min(primes.size(), left);
        EXPECT_TRUE(std::equal(primes.begin(), primes.begin() + static_cast<std::ptrdiff_t>(size),
                               plain.begin() + static_cast<std::ptrdiff_t>(k)))
            << "page " << page << ", stretch " << stretches << " at " << plain[k];
        if (primes.size() - n < PrimeRun::kLook) ++short_after;
        EXPECT_GE(primes.size() - n, std::min(PrimeRun::kLook, left - n)) << "page " << page << " at " << plain[k];
        k += n;
        return true;
      });
      const auto end = std::upper_bound(plain.begin(), plain.end(), LastNumberOf(page));
      EXPECT_EQ(k, static_cast<std::size_t>(end - plain.begin())) << "page " << page << " walked up to another prime";
      // A page holds dozens to hundreds of libprimesieve's buffers (the last page, a
      // third of a page near 2^64, 35): their borders are walked over.
      EXPECT_GT(stretches, 50U) << "page " << page;
      // Only where the stream ends are fewer than five primes after a stretch.
      EXPECT_EQ(short_after, page == kLastPage ? 1U : 0U) << "page " << page;
    }
  }
}

TEST(PrimeStream, APageWalkedInPartOrNotAtAllLeavesTheNextWhole) {
  const std::vector<std::uint64_t> plain = PlainPrimes(0, 3);
  for (const std::size_t stretches : {0U, 1U, 3U}) {
    PrimeRun run(0, 3);
    for (std::uint64_t page = 0; page <= 3; ++page) {
      run.Next();
      std::vector<std::uint64_t> walked;
      std::size_t seen = 0;
      // Pages 0 and 2 are walked in part (page 0 not at all when none is asked), 1 and 3 whole.
      const std::size_t most = page % 2 == 0 ? stretches : SIZE_MAX;
      if (most > 0) {
        run.Walk([&](std::span<const std::uint64_t> primes, std::size_t n) {
          walked.insert(walked.end(), primes.begin(), primes.begin() + static_cast<std::ptrdiff_t>(n));
          return ++seen < most;
        });
      }
      if (page % 2 == 0) continue;
      const auto from = std::lower_bound(plain.begin(), plain.end(), FirstNumberOf(page));
      const auto to = std::upper_bound(plain.begin(), plain.end(), LastNumberOf(page));
      EXPECT_EQ(walked, std::vector<std::uint64_t>(from, to)) << "page " << page << " after " << stretches << " stretches";
    }
  }
}

// libprimesieve's count of kind k (1 primes ... 6 sextuplets) of [a, b], one call on
// the whole range.
std::uint64_t Libprimesieve(int k, std::uint64_t a, std::uint64_t b) {
  switch (k) {
    case 1: return primesieve::count_primes(a, b);
    case 2: return primesieve::count_twins(a, b);
    case 3: return primesieve::count_triplets(a, b);
    case 4: return primesieve::count_quadruplets(a, b);
    case 5: return primesieve::count_quintuplets(a, b);
    default: return primesieve::count_sextuplets(a, b);
  }
}

// The counts of a stretch with ends that cut through tuplets, and a limit that cuts
// through them too: the primes of [lo, hi], the tuplets with their first member in it
// and all members up to the limit, which libprimesieve counts as those wholly in
// [lo, limit] less those wholly in [hi + 1, limit]. Around a sextuplet near 10^12 (it
// holds two quintuplets' worth of quadruplets, triplets and twins) and at 2^64, where
// the stream ends with the largest prime.
TEST(PrimeStream, CountsOfARangeCutThroughTupletsAgreeWithLibprimesieve) {
  const auto check = [](std::uint64_t lo, std::uint64_t hi, std::uint64_t limit) {
    const std::array<std::uint64_t, 6> got = CountsOfRange(lo, hi, limit);
    EXPECT_EQ(got[0], Libprimesieve(1, lo, hi)) << lo << ".." << hi;
    for (int k = 2; k <= 6; ++k) {
      const std::uint64_t want = Libprimesieve(k, lo, limit) - (hi < limit ? Libprimesieve(k, hi + 1, limit) : 0);
      EXPECT_EQ(got[static_cast<std::size_t>(k - 1)], want) << "kind " << k << ", " << lo << ".." << hi << " up to " << limit;
    }
  };
  // Every third start and every second end within 20 of the sextuplet, and of 0.
  for (const std::uint64_t at : {std::uint64_t{1'000'033'407'547}, std::uint64_t{20}}) {
    for (std::uint64_t lo = at - 20; lo <= at + 20; lo += 3) {
      for (std::uint64_t hi = lo; hi <= at + 20; hi += 2) {
        for (const std::uint64_t reach : {0U, 7U, 40U}) check(lo, hi, hi + reach);
      }
    }
  }
  // The top: each libprimesieve call there starts with its sieving primes up to 2^32.
  check(kLastPrime - 100, kLastNumber, kLastNumber);
}

}  // namespace
}  // namespace zemtar
