// The wide page kernel: a sieve of a stretch of groups by the small primes, then the
// 13-base test on what survives. A stretch starts at a multiple of 30 and holds one
// byte a group, bit i for candidate i (offsets 1, 7, ..., 29); each small prime q
// clears, for each of the eight candidates, every q-th byte from the first group where
// q divides that candidate. That group comes from the stretch's start modulo q and two
// numbers kept for q (the inverse of 30 mod q, and each candidate's offset times it), in
// two divisions and a few additions a prime: a call's set-up over the 82,000 primes
// below 2^20 costs well under a millisecond, so that a page may be cut into small parts.
#include "page/presieve.h"

#include <array>
#include <stdexcept>

#include "page/model.h"
#include "page/prove.h"

namespace zemtar {
namespace {

using U64 = std::uint64_t;

// The primes from 7 to bound, by Eratosthenes' sieve of the odd numbers.
std::vector<std::uint32_t> PrimesFromSeven(std::uint32_t bound) {
  std::vector<bool> composite(bound / 2 + 1, false);  // index i stands for 2i + 1
  std::vector<std::uint32_t> primes;
  for (std::uint32_t n = 3; n <= bound; n += 2) {
    if (composite[n / 2]) continue;
    if (n >= 7) primes.push_back(n);
    for (U64 multiple = U64{n} * n; multiple <= bound; multiple += 2 * n) composite[multiple / 2] = true;
  }
  return primes;
}

// The inverse of each residue mod 30 that is prime to 30, 0 for the others.
constexpr std::array<std::uint32_t, 30> kInverseMod30 = [] {
  std::array<std::uint32_t, 30> table{};
  for (std::uint32_t r = 1; r < 30; ++r) {
    for (std::uint32_t x = 1; x < 30; ++x) {
      if (r * x % 30 == 1) table[r] = x;
    }
  }
  return table;
}();

// c / 30 mod q for 0 <= c < 30 and q prime from 7 on, with no division by q: c + q m is
// a multiple of 30 for the m in 0 .. 29 that is -c / q mod 30, and below 30 q.
std::uint32_t OverThirty(std::uint32_t c, std::uint32_t q) {
  const std::uint32_t m = (30 - c * kInverseMod30[q % 30] % 30) % 30;
  return static_cast<std::uint32_t>((c + U64{q} * m) / 30);
}

// The candidates that survived the sieve and need the 13-base test, gathered in
// batches of kProofLanes and tested together; a candidate found composite is cleared
// from its group's mask.
class PendingTests {
 public:
  explicit PendingTests(std::span<std::uint8_t> masks) : masks_(masks) {}
  void Add(Wide n, std::size_t group, int candidate) {
    numbers_[count_] = n;
    places_[count_] = {group, candidate};
    if (++count_ == kProofLanes) Flush();
  }
  void Flush() {
    std::array<bool, kProofLanes> prime{};
    PassesProofBasesEach(std::span<const Wide>(numbers_.data(), count_), prime);
    for (std::size_t k = 0; k < count_; ++k) {
      if (!prime[k]) masks_[places_[k].group] &= static_cast<std::uint8_t>(~(1U << places_[k].candidate));
    }
    count_ = 0;
  }

 private:
  struct Place {
    std::size_t group;
    int candidate;
  };
  std::span<std::uint8_t> masks_;
  std::array<Wide, kProofLanes> numbers_{};
  std::array<Place, kProofLanes> places_{};
  std::size_t count_ = 0;
};

}  // namespace

WidePageKernel::WidePageKernel(std::uint32_t bound) : bound_(bound) {
  if (bound < 7 || bound >= (1U << 26)) throw std::out_of_range("the wide sieve's bound lies in 7 .. 2^26 - 1");
  for (const std::uint32_t q : PrimesFromSeven(bound)) {
    SievePrime p{q, OverThirty(1, q), static_cast<std::uint32_t>((~U64{0} % q + 1) % q), {}};
    for (std::size_t i = 0; i < kCandidateOffsets.size(); ++i) {
      p.lead[i] = OverThirty(static_cast<std::uint32_t>(kCandidateOffsets[i]), q);
    }
    primes_.push_back(p);
  }
}

void WidePageKernel::Sieve(Wide start, std::span<std::uint8_t> masks) const {
  std::fill(masks.begin(), masks.end(), std::uint8_t{0xFF});
  const U64 groups = masks.size();
  const U64 high = HighOf(start);  // below 2^18: the product with 2^64 mod q stays below 2^38
  const U64 low = LowOf(start);
  const bool holds_bound = start <= Wide{bound_};  // a sieving prime itself may lie in the stretch
  for (const SievePrime& p : primes_) {
    const U64 q = p.q;
    // t = start / 30 mod q; candidate i's first group g solves 30 g + c_i = -start, that
    // is g = -(t + c_i / 30) mod q.
    const U64 t = (high * p.two64 + low % q) * p.inverse % q;
    for (std::size_t i = 0; i < kCandidateOffsets.size(); ++i) {
      U64 u = t + p.lead[i];
      u = u >= q ? u - q : u;
      U64 group = u == 0 ? 0 : q - u;
      if (holds_bound && start + kNumbersPerGroup * group + static_cast<unsigned>(kCandidateOffsets[i]) == q) group += q;
      const auto keep = static_cast<std::uint8_t>(~(1U << i));
      for (; group < groups; group += q) masks[group] &= keep;
    }
  }
}

void WidePageKernel::Survivors(std::uint64_t page, int first, int end, std::span<std::uint8_t> out) const {
  if (page > kWideLastPage || first < 0 || first > end || end > WideGroupsOn(page) ||
      out.size() < static_cast<std::size_t>(end - first)) {
    throw std::out_of_range("groups outside the wide page");
  }
  Sieve(WideFirstNumberOf(page) + Wide{kNumbersPerGroup} * static_cast<unsigned>(first),
        out.first(static_cast<std::size_t>(end - first)));
}

void WidePageKernel::Masks(std::uint64_t page, int first, int end, std::span<std::uint8_t> out) const {
  Survivors(page, first, end, out);
  const Wide start = WideFirstNumberOf(page) + Wide{kNumbersPerGroup} * static_cast<unsigned>(first);
  const std::span<std::uint8_t> masks = out.first(static_cast<std::size_t>(end - first));
  // A survivor below the square of the sieve's bound is prime; the number 1 and those
  // past the last page's end are none; the others are tested.
  const Wide limit = WideLastNumberOf(page);
  const Wide proved = Wide{bound_} * bound_;
  PendingTests pending(masks);
  for (std::size_t g = 0; g < masks.size(); ++g) {
    const Wide base = start + Wide{kNumbersPerGroup} * g;
    for (int i = 0; i < 8; ++i) {
      if ((masks[g] >> i & 1) == 0) continue;
      const Wide n = base + static_cast<unsigned>(kCandidateOffsets[static_cast<std::size_t>(i)]);
      if (n > limit || n == 1) {
        masks[g] &= static_cast<std::uint8_t>(~(1U << i));
      } else if (n >= proved) {
        pending.Add(n, g, i);
      }
    }
  }
  pending.Flush();
}

std::vector<std::uint8_t> WidePageKernel::Masks(std::uint64_t page, int first, int end) const {
  std::vector<std::uint8_t> masks(static_cast<std::size_t>(end > first ? end - first : 0));
  Masks(page, first, end, masks);
  return masks;
}

std::vector<std::uint32_t> WidePageKernel::PrimeOffsets(std::uint64_t page, int first, int end) const {
  const std::vector<std::uint8_t> masks = Masks(page, first, end);
  std::vector<std::uint32_t> offsets;
  auto group_start = static_cast<std::uint32_t>(first) * kNumbersPerGroup;
  for (const std::uint8_t mask : masks) {
    for (int i = 0; i < 8; ++i) {
      if ((mask >> i & 1) != 0) {
        offsets.push_back(group_start + static_cast<std::uint32_t>(kCandidateOffsets[static_cast<std::size_t>(i)]));
      }
    }
    group_start += kNumbersPerGroup;
  }
  return offsets;
}

void WidePageKernel::Draw(std::uint64_t page, PageImage& out) const {
  out.codes.fill(0);
  const std::vector<std::uint8_t> masks = Masks(page, 0, WideGroupsOn(page));
  for (std::size_t g = 0; g < masks.size(); ++g) {
    const unsigned mask = masks[g] | (MarksOne(page, g) ? 1U : 0U);
    const GroupCodes codes = CodesOfMask(static_cast<std::uint8_t>(mask));
    const auto x = static_cast<int>(g % kGroupsPerRow) * 2;
    const auto y = static_cast<int>(g / kGroupsPerRow);
    out.At(x, y) = static_cast<std::uint8_t>(codes.left);
    out.At(x + 1, y) = static_cast<std::uint8_t>(codes.right);
  }
}

std::optional<Wide> FirstPrimeAfterPage(std::uint64_t page) { return NextPrimeWide(WideLastNumberOf(page)); }

std::optional<Wide> LastPrimeBeforePage(std::uint64_t page) { return PrevPrimeWide(WideFirstNumberOf(page)); }

}  // namespace zemtar
