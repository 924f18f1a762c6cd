/*
 * Turns the wide kernel's output for the pages from 2^64 on into prime lists, figures and
 * pictures, and checks finished pictures by a separate primality test. A page is cut into parts of
 * whole groups that threads claim from a shared counter; each part writes only its own slot or its
 * own pixels, so no locks are needed and the result does not depend on which thread ran which
 * part. Figures come from the page's prime list joined with the primes just after it. A stop can
 * leave work undone, so a result obtained after one must be discarded.
 */
#include "atlas/wide_pages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include "page/figures.h"
#include "page/lucas.h"
#include "page/masks.h"
#include "page/presieve.h"
#include "page/prove.h"
#include "parallel/run.h"

namespace zemtar {
namespace {

// Runs work(part) for each part 0 .. parts - 1 on `threads` threads (0: every core),
// each taking the next part not yet taken; the calling thread is one of them.
void ForEachPart(int parts, int threads, const std::function<void(int)>& work, std::stop_token stop = {}) {
  std::atomic<int> next{0};
  const auto take = [&] {
    // The increment gives each part number to exactly one thread. A stop only keeps further parts
    // from being taken; a part already begun runs on unless its work looks at the token itself.
    for (int part = next++; part < parts && !stop.stop_requested(); part = next++) work(part);
  };
  const int n = std::max(1, std::min(Threads(threads), parts));
  // Declared after the counter and the lambda, so it is destroyed first: the jthreads join there,
  // before the locals they refer to go away.
  std::vector<std::jthread> pool;
  for (int t = 1; t < n; ++t) pool.emplace_back(take);
  take();
}

// The parts of page `page` of `size` groups each.
int PartsOf(std::uint64_t page, int size) { return (WideGroupsOn(page) + size - 1) / size; }

// The groups of part `part` of page `page`, cut in parts of `size` groups.
struct Stretch {
  int first;
  int end;
};
Stretch StretchOf(std::uint64_t page, int size, int part) {
  // The end is exclusive and cut to the page's groups, so the last part may be shorter: 10 groups
  // in parts of 4 give 0..4, 4..8 and 8..10.
  return {part * size, std::min(WideGroupsOn(page), (part + 1) * size)};
}

const WidePageKernel& Kernel() {
  // Built once, on first use, even when several threads arrive together; all of them then share
  // it.
  static const WidePageKernel kernel;
  return kernel;
}

// The offsets of the primes after page `page` from its first number: the first one,
// and every one that a pattern beginning on the page may reach (16 past its end).
std::vector<std::uint64_t> PrimesAfter(std::uint64_t page) {
  const Wide base = WideFirstNumberOf(page);
  const Wide reach = WideLastNumberOf(page) + 16;
  std::vector<std::uint64_t> after;
  for (std::optional<Wide> q = FirstPrimeAfterPage(page); q; q = NextPrimeWide(*q)) {
    after.push_back(static_cast<std::uint64_t>(*q - base));
    // The prime is stored before this test, so the list normally ends with one prime beyond the
    // reach, and the page's last gap has its end. At the top of the wide range the list may be
    // shorter or empty.
    if (*q > reach || *q >= kWideLastNumber) break;
  }
  return after;
}

// Bit d set when the prime d past primes[i] is one of `primes`, for d up to 16.
std::uint32_t FollowersOf(const std::vector<std::uint64_t>& primes, std::size_t i) {
  std::uint32_t bits = 0;
  // Needs ascending offsets, as the scan ends at the first distance above 16. Offsets 10, 12, 16
  // and 18 with i = 0 set bits 2, 6 and 8.
  for (std::size_t j = i + 1; j < primes.size() && primes[j] - primes[i] <= 16; ++j) bits |= 1U << (primes[j] - primes[i]);
  return bits;
}

bool HasForm(std::uint32_t followers, Pattern pattern) {
  for (const PatternForm& form : FormsOf(pattern)) {
    bool all = true;
    for (const int o : form.offsets) {
      // Offset 0 is the starting prime itself, which has no bit in followers.
      if (o != 0 && (followers & (1U << o)) == 0) all = false;
    }
    if (all) return true;
  }
  return false;
}

// Whether n (past 2^64, odd, coprime to 30) is prime: a factor among the small primes
// says no at once; the rest go to the Baillie-PSW test.
bool IsPrimeChecked(Wide n) {
  // Starts at 7 because n is coprime to 30. The numbers tested are far above 2000, so a zero
  // remainder means a composite, never the small prime itself.
  static const std::vector<std::uint32_t> small = [] {
    std::vector<std::uint32_t> p;
    for (std::uint32_t k = 7; k < 2000; k += 2) {
      bool prime = true;
      for (std::uint32_t d = 3; d * d <= k; d += 2) prime = prime && k % d != 0;
      if (prime) p.push_back(k);
    }
    return p;
  }();
  for (const std::uint32_t p : small) {
    if (n % p == 0) return false;
  }
  return IsPrimeByLucas(n);
}

}  // namespace

int WidePartGroups(std::uint64_t page, int threads) {
  const int groups = WideGroupsOn(page);
  const int n = Threads(threads);
  if (n == 1) return std::max(1, (groups + 4) / 5);
  // Rounded up, but not below 1000 groups unless the page has fewer: 64,000 groups on 8 threads
  // give parts of 2000, on 32 threads 1000 instead of 500.
  return std::max(std::min(groups, 1000), (groups + 4 * n - 1) / (4 * n));
}

WideThreads WideThreadsFor(std::uint64_t pages, int threads) {
  const int n = Threads(threads);
  const int side_by_side = static_cast<int>(std::clamp<std::uint64_t>(pages, 1, static_cast<std::uint64_t>(n)));
  // Rounds down, so the product never exceeds n: 8 threads and 3 pages give 3 pages on 2 threads
  // each.
  return {side_by_side, std::max(1, n / side_by_side)};
}

std::vector<std::uint32_t> WidePagePrimes(std::uint64_t page, int threads, std::stop_token stop) {
  const int size = WidePartGroups(page, threads);
  const int parts = PartsOf(page, size);
  std::vector<std::vector<std::uint32_t>> found(static_cast<std::size_t>(parts));
  ForEachPart(
      parts, threads,
      [&](int part) {
        const Stretch s = StretchOf(page, size, part);
        found[static_cast<std::size_t>(part)] = Kernel().PrimeOffsets(page, s.first, s.end);
      },
      stop);
  if (stop.stop_requested()) return {};
  std::vector<std::uint32_t> primes;
  // Joining by part number, not by order of completion, keeps the offsets ascending, which
  // WideStatsOf relies on.
  for (const auto& part : found) primes.insert(primes.end(), part.begin(), part.end());
  return primes;
}

WidePageStats WideStatsOf(std::uint64_t page, const std::vector<std::uint32_t>& primes) {
  WidePageStats s;
  s.counts.page = page;
  s.first_number = WideFirstNumberOf(page);
  s.last_number = WideLastNumberOf(page);
  std::vector<std::uint64_t> all(primes.begin(), primes.end());
  const std::vector<std::uint64_t> after = PrimesAfter(page);
  all.insert(all.end(), after.begin(), after.end());
  std::array<std::uint64_t, kPatternCount> counts{};
  // Only the page's own primes start a pattern or gap; those appended after them serve as
  // followers and ends, so nothing is counted on two pages.
  for (std::size_t i = 0; i < primes.size(); ++i) {
    const std::uint32_t followers = FollowersOf(all, i);
    for (int k = 0; k < kPatternCount; ++k) counts[static_cast<std::size_t>(k)] += HasForm(followers, static_cast<Pattern>(k));
    // The strict comparison keeps the first of equal gaps.
    if (i + 1 < all.size() && all[i + 1] - all[i] > s.counts.max_gap) {
      s.counts.max_gap = all[i + 1] - all[i];
      s.max_gap_start = s.first_number + all[i];
    }
  }
  SetPatternCounts(s.counts, counts);
  s.counts.primes = primes.size();
  if (!primes.empty()) {
    s.first_prime = s.first_number + primes.front();
    s.last_prime = s.first_number + primes.back();
  }
  return s;
}

void AddWideStats(WidePageStats& total, const WidePageStats& s, bool first) {
  if (first) {
    total = s;
    return;
  }
  for (const PageFigure& figure : kPageFigures) {
    if (figure.total == PageFigure::Total::kSum) total.counts.*figure.value += s.counts.*figure.value;
  }
  for (const PageFigure& figure : kPairFigures) total.counts.*figure.value += s.counts.*figure.value;
  // The gap's start must move together with its size, so both are handled here and not in the
  // loops over summed figures.
  if (s.counts.max_gap > total.counts.max_gap) {
    total.counts.max_gap = s.counts.max_gap;
    total.max_gap_start = s.max_gap_start;
  }
  // Equal counts after the summing mean that the total held no primes before, so the first prime
  // is this page's. Pages must be added in ascending order for this and the last values to hold.
  if (total.counts.primes == s.counts.primes) total.first_prime = s.first_prime;
  if (s.counts.primes > 0) total.last_prime = s.last_prime;
  total.last_number = s.last_number;
}

PageImage DrawWidePage(std::uint64_t page, int threads, std::stop_token stop) {
  PageImage image;
  const int size = WidePartGroups(page, threads);
  ForEachPart(
      PartsOf(page, size), threads,
      [&](int part) {
        const Stretch s = StretchOf(page, size, part);
        const std::vector<std::uint8_t> masks = Kernel().Masks(page, s.first, s.end);
        for (int g = s.first; g < s.end; ++g) {
          const GroupCodes codes = CodesOfMask(masks[static_cast<std::size_t>(g - s.first)]);
          const int x = 2 * (g % kGroupsPerRow);
          const int y = g / kGroupsPerRow;
          image.At(x, y) = static_cast<std::uint8_t>(codes.left);
          image.At(x + 1, y) = static_cast<std::uint8_t>(codes.right);
        }
      },
      stop);
  return image;
}

bool IsCutAt2To64(std::uint64_t page, const PageImage& image) {
  if (page != kLastPage) return false;
  for (int g = GroupsOn(kLastPage); g < kGroupsPerPage; ++g) {
    if (GroupMask(image, static_cast<std::size_t>(g)) != 0) return false;
  }
  return true;
}

std::optional<std::string> CheckWidePage(std::uint64_t page, const PageImage& image, int threads, std::stop_token stop) {
  const int groups = WideGroupsOn(page);
  const Wide base = WideFirstNumberOf(page);
  const int size = WidePartGroups(page, threads);
  // The first wrong group of each part; the lowest of them is told.
  std::vector<int> wrong(static_cast<std::size_t>(PartsOf(page, size)), -1);
  ForEachPart(
      PartsOf(page, size), threads,
      [&](int part) {
        const Stretch s = StretchOf(page, size, part);
        for (int g = s.first; g < s.end && wrong[static_cast<std::size_t>(part)] < 0 && !stop.stop_requested(); ++g) {
          const unsigned mask = GroupMaskAt(image, 2 * (g % kGroupsPerRow), g / kGroupsPerRow);
          for (std::size_t i = 0; i < 8; ++i) {
            const Wide n = base + static_cast<Wide>(g) * kNumbersPerGroup + static_cast<Wide>(kCandidateOffsets[i]);
            // A candidate past the last wide number counts as not prime without a test, so its bit
            // must be clear.
            const bool prime = n <= kWideLastNumber && IsPrimeChecked(n);
            if (prime != (((mask >> i) & 1U) != 0)) wrong[static_cast<std::size_t>(part)] = g;
          }
        }
      },
      stop);
  // Parts are in ascending order and each stops at its first wrong group, so the first entry set
  // is the lowest wrong group of the page.
  for (const int g : wrong) {
    if (g >= 0) {
      return "group " + std::to_string(g) + " (" + WideToString(base + static_cast<Wide>(g) * kNumbersPerGroup) +
             " onward) does not match the Baillie-PSW test";
    }
  }
  // The picture has room for more groups than a page may use; a bit set in that tail would stand
  // for no number of the page.
  for (int g = groups; g < kGroupsPerRow * kPageRows; ++g) {
    if (GroupMaskAt(image, 2 * (g % kGroupsPerRow), g / kGroupsPerRow) != 0) {
      return "group " + std::to_string(g) + " holds no number of the page and must be blank";
    }
  }
  return std::nullopt;
}

}  // namespace zemtar
