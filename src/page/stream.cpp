#include "page/stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "page/masks.h"
#include "page/model.h"

namespace zemtar {

PrimeRun::PrimeRun(std::uint64_t first_page, std::uint64_t last_page)
    : page_(first_page),
      next_page_(first_page),
      // The hint covers the run and the few primes after it.
      it_(FirstNumberOf(first_page),
          last_page >= kLastPage ? kLastNumber : LastNumberOf(last_page) + kNumbersPerAtlasPage / 100) {
  carry_.reserve(4 * kLook);
}

void PrimeRun::Next() {
  if (started_) Walk([](std::span<const std::uint64_t>, std::size_t) { return true; });
  started_ = true;
  page_ = next_page_++;
  end_ = LastNumberOf(page_);
}

bool PrimeRun::Advance() {
  while (at_ >= safe_) {
    if (final_) return false;
    if (carried_) {
      // The carried primes are walked: the walk goes on in the buffer, whose first
      // kLook primes they were followed by.
      carried_ = false;
      window_ = it_.primes_;
      size_ = it_.size_;
      at_ = 0;
      safe_ = size_ - kLook;
      continue;
    }
    // The buffer's last primes, those without kLook after them in it, are carried,
    // and the next buffer's first kLook follow them.
    carry_.assign(window_ + at_, window_ + size_);
    std::size_t walked = 0;
    for (;;) {
      it_.generate_next_primes();
      const std::uint64_t* buffer = it_.primes_;
      const std::size_t size = it_.size_;
      // libprimesieve has no prime past the largest below 2^64 to give: the stream
      // ends with this buffer, all of whose primes are walked here.
      if (size > 0 && buffer[size - 1] == kLastPrime) {
        carry_.insert(carry_.end(), buffer, buffer + size);
        walked = carry_.size();
        final_ = true;
        break;
      }
      if (size >= kLook) {
        walked = carry_.size();
        carry_.insert(carry_.end(), buffer, buffer + kLook);
        break;
      }
      carry_.insert(carry_.end(), buffer, buffer + size);  // a buffer too short to follow them
    }
    carried_ = !final_;
    window_ = carry_.data();
    size_ = carry_.size();
    at_ = 0;
    safe_ = walked;
  }
  return true;
}

std::size_t PrimeRunBytes(std::uint64_t first_page, std::uint64_t last_page) {
  // Peak MB of one run of 1, 4, 16 and 64 pages at heights 10^9 .. 2^64, rounded up.
  struct Row {
    double height;  // log10 of the run's first number
    double mb[4];
  };
  static constexpr Row kMeasured[] = {
      {9.000, {2, 2, 2, 2}},     {10.000, {2, 2, 2, 2}},      {11.000, {2, 3, 3, 3}},      {12.000, {3, 3, 3, 3}},
      {13.000, {4, 4, 4, 4}},    {14.000, {4, 6, 8, 8}},      {15.000, {5, 9, 15, 19}},    {16.000, {6, 12, 24, 42}},
      {17.000, {8, 15, 33, 77}}, {18.000, {12, 21, 47, 109}}, {19.000, {25, 36, 66, 158}}, {19.266, {30, 42, 77, 170}},
  };
  constexpr std::size_t kRows = std::size(kMeasured);
  last_page = std::max(first_page, std::min(last_page, kLastPage));
  const double height = std::log10(std::max(1.0, static_cast<double>(first_page) * static_cast<double>(kNumbersPerAtlasPage)));
  const double pages = static_cast<double>(last_page - first_page + 1);
  // Between the columns in log4 of the length; past 64 pages the last step goes on per page.
  const auto at = [&](const Row& row) {
    if (pages >= 64) return row.mb[3] + (pages - 64) * (row.mb[3] - row.mb[2]) / 48;
    const double column = std::log2(pages) / 2;
    const std::size_t c = std::min<std::size_t>(2, static_cast<std::size_t>(column));
    return row.mb[c] + (column - static_cast<double>(c)) * (row.mb[c + 1] - row.mb[c]);
  };
  double mb = 0;
  if (height <= kMeasured[0].height) {
    mb = at(kMeasured[0]);
  } else if (height >= kMeasured[kRows - 1].height) {
    mb = at(kMeasured[kRows - 1]);
  } else {
    std::size_t r = 0;
    while (kMeasured[r + 1].height < height) ++r;
    const double t = (height - kMeasured[r].height) / (kMeasured[r + 1].height - kMeasured[r].height);
    mb = at(kMeasured[r]) + t * (at(kMeasured[r + 1]) - at(kMeasured[r]));
  }
  return static_cast<std::size_t>(std::ceil(mb * 1024 * 1024));
}

namespace {

// The patterns that start at a prime, told by the steps to its next five primes: each
// step of 2, 4 or 6 as 1, 2 or 3 and any other (longer, or 2 to 3) as 0, two bits a
// step, the first lowest. Bit k is pattern k: a k-tuplet's form is its first steps,
// a pair's second prime one of the steps' sums before a longer step.
constexpr std::size_t kStepCodes = std::size_t{1} << (2 * PrimeRun::kLook);
constexpr std::array<std::uint8_t, kStepCodes> kStartsByStep = [] {
  std::array<std::uint8_t, kStepCodes> table{};
  for (std::size_t code = 0; code < kStepCodes; ++code) {
    std::uint64_t steps[PrimeRun::kLook];
    for (std::size_t j = 0; j < PrimeRun::kLook; ++j) steps[j] = 2 * ((code >> (2 * j)) & 3);
    unsigned bits = 0;
    for (int k = 0; k < 5; ++k) {
      for (const auto& form : kFormSteps[k]) {
        if (form[0] == 0) continue;
        bool all = true;
        for (std::size_t j = 0; j < 5 && form[j] != 0; ++j) all = all && steps[j] == form[j];
        if (all) bits |= 1U << k;
      }
    }
    for (int k = 5; k < 7; ++k) {
      std::uint64_t sum = 0;
      for (std::size_t j = 0; j < PrimeRun::kLook && steps[j] != 0 && sum < kPairDistance[k - 5]; ++j) sum += steps[j];
      if (sum == kPairDistance[k - 5]) bits |= 1U << k;
    }
    table[code] = static_cast<std::uint8_t>(bits);
  }
  return table;
}();
static_assert(kPatternCount == 7);

// A step's code, looked up rather than branched on: steps of 6 or less come and go
// at random.
constexpr std::uint8_t kStepCode[kLongestFirstStep + 2] = {0, 0, 1, 0, 2, 0, 3, 0};
inline unsigned StepCode(std::uint64_t step) { return kStepCode[std::min<std::uint64_t>(step, kLongestFirstStep + 1)]; }

}  // namespace

PageStats StatsOfRun(PrimeRun& run) {
  PageStats s;
  s.page = run.Page();
  s.first_number = FirstNumberOf(s.page);
  s.last_number = LastNumberOf(s.page);
  // The page's primes by the code of their next steps: one count a prime, the
  // patterns' counts from them once the page is walked.
  std::array<std::uint64_t, kStepCodes> starts{};
  constexpr std::size_t kLook = PrimeRun::kLook;
  run.Walk([&](std::span<const std::uint64_t> primes, std::size_t n) {
    const std::uint64_t* p = primes.data();
    const std::size_t size = primes.size();
    if (s.primes == 0) s.first_prime = p[0];
    s.primes += n;
    s.last_prime = p[n - 1];
    // The primes with a prime after them: all but the largest below 2^64; up to
    // `fast`, each has the kLook after it here.
    const std::size_t gaps = std::min(n, size - 1);
    const std::size_t fast = std::min(gaps, size >= kLook ? size - kLook : 0);
    std::size_t i = 0;
    if (fast > 0) {
      // The first four steps, moved up one step: the loop moves them down and adds the fifth.
      unsigned code = 0;
      for (std::size_t j = 0; j + 1 < kLook; ++j) code |= StepCode(p[j + 1] - p[j]) << (2 * (j + 1));
      for (; i < fast; ++i) {
        const std::uint64_t gap = p[i + 1] - p[i];
        // The first of equal gaps is the page's largest.
        if (gap > s.max_gap) {
          s.max_gap = gap;
          s.max_gap_start = p[i];
        }
        code = (code >> 2) | (StepCode(p[i + kLook] - p[i + kLook - 1]) << (2 * (kLook - 1)));
        ++starts[code];
      }
    }
    // Where the stream ends, the steps it has.
    for (; i < gaps; ++i) {
      const std::uint64_t gap = p[i + 1] - p[i];
      if (gap > s.max_gap) {
        s.max_gap = gap;
        s.max_gap_start = p[i];
      }
      unsigned code = 0;
      for (std::size_t j = 0; j < kLook && i + j + 1 < size; ++j) code |= StepCode(p[i + j + 1] - p[i + j]) << (2 * j);
      ++starts[code];
    }
    return true;
  });
  std::array<std::uint64_t, kPatternCount> counts{};
  for (std::size_t code = 0; code < kStepCodes; ++code) {
    if (starts[code] == 0) continue;
    for (std::size_t k = 0; k < kPatternCount; ++k)
      counts[k] += ((static_cast<unsigned>(kStartsByStep[code]) >> k) & 1U) * starts[code];
  }
  SetPatternCounts(s, counts);
  return s;
}

std::array<std::uint64_t, 6> CountsOfRange(std::uint64_t lo, std::uint64_t hi, std::uint64_t limit) {
  // A tuplet spans at most kPatternReach: primes past hi + kPatternReach follow none
  // that is counted.
  const std::uint64_t stop = limit - hi <= kPatternReach ? limit : hi + kPatternReach;
  std::array<std::uint64_t, 6> counts{};
  if (lo > kLastPrime) return counts;  // no prime to give
  constexpr std::size_t kLook = PrimeRun::kLook;
  std::array<std::uint64_t, kStepCodes> starts{};
  std::uint64_t primes = 0;
  // The last primes of the stream, the newest at ring[(seen - 1) % 8]; `code` holds the
  // steps between the newest kLook + 1 of them, the oldest step lowest.
  std::uint64_t ring[8] = {};
  std::uint64_t seen = 0;
  unsigned code = 0;
  primesieve::iterator it(lo, stop);
  for (bool last = false; !last;) {
    it.generate_next_primes();
    const std::uint64_t* p = it.primes_;
    std::size_t n = it.size_;
    if (n == 0 || p[n - 1] >= stop || p[n - 1] == kLastPrime) {
      n = static_cast<std::size_t>(std::upper_bound(p, p + n, stop) - p);
      last = true;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t q = p[i];
      if (seen > 0) code = (code >> 2) | (StepCode(q - ring[(seen - 1) & 7]) << (2 * (kLook - 1)));
      ring[seen & 7] = q;
      // The prime kLook before this one has all its steps now.
      if (seen >= kLook && ring[(seen - kLook) & 7] <= hi) ++starts[code];
      primes += q <= hi ? 1 : 0;
      ++seen;
    }
  }
  // The last primes of the stream have fewer steps after them: those it lacks are none.
  for (std::uint64_t j = seen > kLook ? seen - kLook : 0; j < seen; ++j) {
    if (ring[j & 7] > hi) continue;
    unsigned c = 0;
    for (std::uint64_t t = 0; j + t + 1 < seen; ++t) c |= StepCode(ring[(j + t + 1) & 7] - ring[(j + t) & 7]) << (2 * t);
    ++starts[c];
  }
  counts[0] = primes;
  for (std::size_t c = 0; c < kStepCodes; ++c) {
    if (starts[c] == 0) continue;
    for (std::size_t k = 0; k < 5; ++k) counts[k + 1] += ((static_cast<unsigned>(kStartsByStep[c]) >> k) & 1U) * starts[c];
  }
  return counts;
}

}  // namespace zemtar
