#include "atlas/where.h"

#include <system_error>

#include "files/files.h"
#include "page/primality.h"
#include "page/prove.h"
#include "pagefile/atlas_files.h"

namespace zemtar {

Whereabouts Where(std::uint64_t number, const std::filesystem::path& atlas) {
  Whereabouts w;
  w.number = number;
  w.place = AtlasPlaceOf(number);
  w.group_start = AtlasGroupStart(w.place.page, w.place.x, w.place.row);
  w.right = PixelOfNumber(number, w.place) != w.place.x;
  // Page 0 is found in any letter case; "./" in front of a name helps nobody.
  w.file = FindPageFile(atlas, w.place.page).lexically_normal();
  w.file_exists = IsRegularFile(w.file);
  w.bit = BitOfCandidate(w.place.candidate);
  w.prime = IsPrime(number);
  // Each neighbour by the primality test of the numbers beside it, odd ones only: no
  // gap between primes below 2^64 is longer than 1550, and libprimesieve's iterator
  // would first sieve the primes up to the square root (a second near 2^64).
  if (number > 2) {
    std::uint64_t m = number - 1;
    if (m > 2 && m % 2 == 0) --m;
    while (m > 2 && !IsPrime(m)) m -= 2;
    w.previous = m;
  }
  // Above the largest prime below 2^64 there is none.
  if (number < kLastPrime) {
    std::uint64_t m = number < 2 ? 2 : number + 1;
    if (m > 2 && m % 2 == 0) ++m;
    while (!IsPrime(m)) m += 2;
    w.next = m;
  }
  return w;
}

WideWhereabouts WhereWide(Wide number, const std::filesystem::path& atlas) {
  WideWhereabouts w;
  w.number = number;
  w.place.page = static_cast<std::uint64_t>(number / kNumbersPerAtlasPage);
  const auto within = static_cast<std::uint64_t>(number % kNumbersPerAtlasPage);
  w.place.row = static_cast<int>(within / kNumbersPerRow);
  w.place.x = static_cast<int>((within % kNumbersPerRow) / kNumbersPerGroup) * 2;
  const int offset = static_cast<int>(number % kNumbersPerGroup);
  w.place.candidate = CandidateOfOffset(offset);
  w.group_start = number - static_cast<Wide>(offset);
  w.group_end =
      w.group_start + (kNumbersPerGroup - 1) > kWideLastNumber ? kWideLastNumber : w.group_start + (kNumbersPerGroup - 1);
  w.right = offset >= kNumbersPerPixel;
  w.file = FindPageFile(atlas, w.place.page).lexically_normal();
  w.file_exists = IsRegularFile(w.file);
  w.bit = BitOfCandidate(w.place.candidate);
  w.prime = w.bit >= 0 && IsPrimeWide(number);
  w.previous = PrevPrimeWide(number);
  w.next = NextPrimeWide(number);
  return w;
}

}  // namespace zemtar
