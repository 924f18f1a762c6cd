// Where a pattern or a gap lies, found by a plain walk over primesieve's primes: what
// the searches of the atlas and of the live atlas must find.
#pragma once

#include <primesieve.hpp>

#include <cstdint>
#include <initializer_list>

namespace zemtar::testing {

// The first prime p after `from` (before it when backward) with p + d prime for every
// d of `with`, or whose next prime is at least `gap` away: a plain walk.
inline std::uint64_t PlainWalk(std::uint64_t from, bool backward, std::initializer_list<std::uint64_t> with, std::uint64_t gap) {
  const auto prime = [](std::uint64_t n) { return primesieve::count_primes(n, n) == 1; };
  primesieve::iterator it(backward ? from - 1 : from + 1);
  std::uint64_t p = backward ? it.prev_prime() : it.next_prime();
  if (backward && p >= from) p = it.prev_prime();
  primesieve::iterator after(p + 1);
  std::uint64_t next = after.next_prime();  // the prime after p
  for (;;) {
    bool hit = gap > 0 ? next - p >= gap : true;
    for (const std::uint64_t d : with) hit = hit && prime(p + d);
    if (hit) return p;
    if (backward) {
      next = p;
      p = it.prev_prime();
    } else {
      p = next;
      next = after.next_prime();
    }
  }
}

}  // namespace zemtar::testing
