// The ten figures of a page, in the one order every table, file and page writes
// them: the index's columns, CSV and JSON keys, the text table, the server's answers
// and the web page all iterate this list. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "page/stats.h"

namespace zemtar {

struct PageFigure {
  std::string_view key;       // the column, CSV header and JSON key: "max_gap_start"
  std::string_view english;   // the words a person reads: "largest gap starts at"
  std::string_view german;    // "größte Lücke ab"
  std::uint64_t PageStats::*value;
  // How the figure of several pages combines: summed (counts), or taken with the
  // largest gap (its size and start), the first page's first prime, the last's last.
  enum class Total { kSum, kLargestGap, kFirst, kLast } total;
};

inline constexpr std::array<PageFigure, 10> kPageFigures = {{
    {"primes", "primes", "Primzahlen", &PageStats::primes, PageFigure::Total::kSum},
    {"twins", "twins", "Zwillinge", &PageStats::twins, PageFigure::Total::kSum},
    {"triplets", "triplets", "Drillinge", &PageStats::triplets, PageFigure::Total::kSum},
    {"quadruplets", "quadruplets", "Vierlinge", &PageStats::quadruplets, PageFigure::Total::kSum},
    {"quintuplets", "quintuplets", "F\xC3\xBCnflinge", &PageStats::quintuplets, PageFigure::Total::kSum},
    {"sextuplets", "sextuplets", "Sechslinge", &PageStats::sextuplets, PageFigure::Total::kSum},
    {"max_gap", "largest gap", "gr\xC3\xB6\xC3\x9Fte L\xC3\xBC" "cke", &PageStats::max_gap, PageFigure::Total::kLargestGap},
    {"max_gap_start", "largest gap after", "gr\xC3\xB6\xC3\x9Fte L\xC3\xBC" "cke ab", &PageStats::max_gap_start,
     PageFigure::Total::kLargestGap},
    {"first_prime", "first prime", "erste Primzahl", &PageStats::first_prime, PageFigure::Total::kFirst},
    {"last_prime", "last prime", "letzte Primzahl", &PageStats::last_prime, PageFigure::Total::kLast},
}};

}  // namespace zemtar
