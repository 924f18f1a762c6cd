// The wide page kernel as a program, for the tests that compare it with PARI/GP and
// gmpy2 (wide_peers_test.py) and for bench/wide_pages.sh:
//   wide_probe page P [FIRST END]   the primes of page P (of its groups FIRST .. END - 1)
//   wide_probe lucas-page P         the same by trial division below 1000 and the Lucas test
//   wide_probe count P [BOUND]      how many primes page P holds, sieved up to BOUND
//   wide_probe borders P            the last prime before page P and the first after it
//   wide_probe test                 "n 13-base Lucas" (1 prime, 0 not) for each n read
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "page/lucas.h"
#include "page/model.h"
#include "page/presieve.h"
#include "page/prove.h"
#include "page/wide.h"

namespace {

using zemtar::Wide;

std::uint64_t Number(const char* text) { return static_cast<std::uint64_t>(std::stoull(text)); }

void Print(Wide n) { std::printf("%s\n", zemtar::WideToString(n).c_str()); }

// The candidates of the page that no odd number from 7 to 999 divides, tested by Lucas.
void LucasPage(std::uint64_t page) {
  const Wide first = zemtar::WideFirstNumberOf(page), last = zemtar::WideLastNumberOf(page);
  for (Wide base = first; base <= last; base += zemtar::kNumbersPerGroup) {
    for (const int offset : zemtar::kCandidateOffsets) {
      const Wide n = base + static_cast<unsigned>(offset);
      bool divisible = false;
      for (unsigned d = 7; d < 1000 && !divisible && d < n; d += 2) divisible = n % d == 0;
      if (n <= last && n > 1 && !divisible && zemtar::IsPrimeByLucas(n)) Print(n);
    }
  }
}

int Tests() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto n = zemtar::ParseWide(line);
    if (!n) return 2;
    std::printf("%s %d %d\n", line.c_str(), zemtar::IsPrimeWide(*n) ? 1 : 0, zemtar::IsPrimeByLucas(*n) ? 1 : 0);
  }
  return 0;
}

int Run(int argc, char** argv) {
  const std::string_view verb = argv[1];
  if (verb == "test") return Tests();
  if (argc < 3) return 2;
  const std::uint64_t page = Number(argv[2]);
  if (verb == "page") {
    const int first = argc > 4 ? std::stoi(argv[3]) : 0;
    const int end = argc > 4 ? std::stoi(argv[4]) : zemtar::WideGroupsOn(page);
    const Wide start = zemtar::WideFirstNumberOf(page);
    for (const std::uint32_t offset : zemtar::WidePageKernel().PrimeOffsets(page, first, end)) Print(start + offset);
  } else if (verb == "lucas-page") {
    LucasPage(page);
  } else if (verb == "count") {
    const auto bound = argc > 3 ? static_cast<std::uint32_t>(Number(argv[3])) : zemtar::WidePageKernel::kDefaultBound;
    std::printf("%zu\n", zemtar::WidePageKernel(bound).PrimeOffsets(page, 0, zemtar::WideGroupsOn(page)).size());
  } else if (verb == "borders") {
    const auto before = zemtar::LastPrimeBeforePage(page), after = zemtar::FirstPrimeAfterPage(page);
    std::printf("%s %s\n", before ? zemtar::WideToString(*before).c_str() : "none",
                after ? zemtar::WideToString(*after).c_str() : "none");
  } else {
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  return Run(argc, argv);
}
