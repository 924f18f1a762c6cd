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
  // The column, CSV header and JSON key: "max_gap_start"; the words a person reads are
  // the front ends', the row "figure.max_gap_start" of the table of words (words/).
  std::string_view key;
  std::uint64_t PageStats::*value;
  // How the figure of several pages combines: summed (counts), or taken with the
  // largest gap (its size and start), the first page's first prime, the last's last.
  enum class Total { kSum, kLargestGap, kFirst, kLast } total;
  // The text table's narrow heading and the width of its column; width 0 leaves the
  // figure out of that table, which is kept to one terminal line (CSV and JSON hold
  // every figure).
  std::string_view heading;
  int width;
};

inline constexpr std::array<PageFigure, 10> kPageFigures = {{
    {"primes", &PageStats::primes, PageFigure::Total::kSum, "primes", 8},
    {"twins", &PageStats::twins, PageFigure::Total::kSum, "twins", 7},
    {"triplets", &PageStats::triplets, PageFigure::Total::kSum, "triplets", 8},
    {"quadruplets", &PageStats::quadruplets, PageFigure::Total::kSum, "quadr.", 6},
    {"quintuplets", &PageStats::quintuplets, PageFigure::Total::kSum, "quint.", 6},
    {"sextuplets", &PageStats::sextuplets, PageFigure::Total::kSum, "sext.", 6},
    {"max_gap", &PageStats::max_gap, PageFigure::Total::kLargestGap, "gap", 5},
    {"max_gap_start", &PageStats::max_gap_start, PageFigure::Total::kLargestGap, "gap after", 20},
    {"first_prime", &PageStats::first_prime, PageFigure::Total::kFirst, "first prime", 0},
    {"last_prime", &PageStats::last_prime, PageFigure::Total::kLast, "last prime", 0},
}};

// Two more counts that `stats` shows after the page figures, counted from the pages
// as the others are: the pairs of primes 4 and 6 apart (any primes between). The
// index holds no columns of them and the server leaves them out, so that indexes
// written before them keep their schema.
inline constexpr std::array<PageFigure, 2> kPairFigures = {{
    {"cousins", &PageStats::cousins, PageFigure::Total::kSum, "cousins", 8},
    {"sexy", &PageStats::sexy, PageFigure::Total::kSum, "sexy", 8},
}};

// The figure held in `value`, for code that names one figure (a panel's row of figures).
constexpr const PageFigure& FigureOf(std::uint64_t PageStats::*value) {
  for (const PageFigure& figure : kPageFigures) {
    if (figure.value == value) return figure;
  }
  throw "no figure holds this member";
}

}  // namespace zemtar
