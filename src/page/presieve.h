// The primes of a page past 2^64 - 1 (and of any page below psi13): its 1.2 million
// wheel candidates are first sieved by the primes from 7 up to a bound, a segmented
// sieve of the candidates alone, and the few that survive it are proved by the 13-base
// test of page/prove.h. The result comes in the forms the builder and the prime stream
// give below 2^64: candidate masks (one byte a group, MaskOfCodes's form), the page's
// codes, or the primes as offsets from the page's first number. A call takes a range of
// the page's groups, so that a caller may split a page among threads; the kernel has
// no threads of its own. Pure; one kernel may serve many threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "page/image.h"
#include "page/wide.h"

namespace zemtar {

class WidePageKernel {
 public:
  // The sieve's bound, measured best near 10^20 and 10^24 (bench/wide_arith: a page
  // takes 4 % longer sieved to 2^18 or 2^22, 7 % to 2^16). Every call finds each
  // prime's first multiples up to it, 0.8 ms however few its groups (BM_WideSetUp),
  // so a part of a page a caller hands to a thread should hold a thousand groups or
  // more (a page takes 0.4 s).
  static constexpr std::uint32_t kDefaultBound = 1U << 20;

  // Sieves by the primes 7 .. bound (bound at least 7, below 2^26).
  explicit WidePageKernel(std::uint32_t bound = kDefaultBound);

  // The masks of groups [first, end) of page `page` (page at most kWideLastPage,
  // 0 <= first <= end <= WideGroupsOn(page)) into out[0 .. end - first): bit i set when
  // candidate i is prime. The number 1 is not marked (see MarksOne); on the last page
  // nothing past psi13 - 1 is.
  void Masks(std::uint64_t page, int first, int end, std::span<std::uint8_t> out) const;
  std::vector<std::uint8_t> Masks(std::uint64_t page, int first, int end) const;

  // The masks of groups [first, end) after the sieve alone, as Masks takes them: bit i
  // set when no prime from 7 to the bound divides candidate i (or it is one of them);
  // what the 13-base test is then asked of. For the costs of the two steps apart.
  void Survivors(std::uint64_t page, int first, int end, std::span<std::uint8_t> out) const;

  // The primes of groups [first, end) of page `page` as offsets from the page's first
  // number, in increasing order.
  std::vector<std::uint32_t> PrimeOffsets(std::uint64_t page, int first, int end) const;

  // The page's codes, as BuildPage draws them below 2^64: every group of the page,
  // page 0 marking 1 in its first group; the end of row 468, and on the last page every
  // pixel past psi13 - 1, stays 0.
  void Draw(std::uint64_t page, PageImage& out) const;

  std::uint32_t Bound() const { return bound_; }

 private:
  void Sieve(Wide start, std::span<std::uint8_t> masks) const;

  // A sieving prime q with what finds its first multiples in a stretch: 2^64 mod q, the
  // inverse of 30 mod q, and each candidate's offset c_i times that inverse, mod q.
  struct SievePrime {
    std::uint32_t q;
    std::uint32_t inverse;
    std::uint32_t two64;
    std::array<std::uint32_t, 8> lead;
  };

  std::uint32_t bound_;
  std::vector<SievePrime> primes_;  // 7 .. bound_
};

// The first prime after page `page`'s last number, none past the last page (no prime
// at or past psi13 is proved); the last prime before its first number, none on page 0.
// What the gaps and patterns that cross a page's border need.
std::optional<Wide> FirstPrimeAfterPage(std::uint64_t page);
std::optional<Wide> LastPrimeBeforePage(std::uint64_t page);

}  // namespace zemtar
