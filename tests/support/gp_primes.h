// Numbers past 2^64 - 1 in the tests' own arithmetic (decimal both ways), and PARI/GP's
// primes between two of them: the peer that tests of pages past 2^64 check against.
#pragma once

#include <set>
#include <sstream>
#include <string>

#include "support/commands.h"

namespace zemtar::testing {

__extension__ using Wide128 = unsigned __int128;

inline std::string Digits(Wide128 n) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return digits;
}

inline Wide128 FromDigits(const std::string& text) {
  Wide128 n = 0;
  for (const char c : text) n = n * 10 + static_cast<Wide128>(c - '0');
  return n;
}

// PARI/GP's primes from a to b (past 2^64 Baillie-PSW probable primes, which no number
// below psi13 fools).
inline std::set<Wide128> GpPrimes(Wide128 a, Wide128 b) {
  std::istringstream in(CommandOutput("echo 'forprime(p=" + Digits(a) + "," + Digits(b) + ",print(p))' | gp -q"));
  std::set<Wide128> primes;
  for (std::string line; in >> line;) primes.insert(FromDigits(line));
  return primes;
}

}  // namespace zemtar::testing
