#include "atlas/records.h"

#include <primesieve.hpp>

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "atlas/index.h"
#include "atlas/number_table.h"
#include "page/model.h"
#include "page/primality.h"

namespace zemtar {
namespace {

// The text of data/maximal-gaps-below-2-64.txt, as CMake wrote it into a raw string.
constexpr std::string_view kTable =
#include "atlas/maximal_gaps.inc"
    ;

std::vector<MaximalGap> ReadTable(std::string_view text) {
  std::vector<MaximalGap> gaps;
  for (const auto& [gap, prime] : ReadNumberPairs(text, "maximal gaps")) {
    if (!gaps.empty() && (gap <= gaps.back().gap || prime <= gaps.back().prime)) {
      throw std::logic_error("the maximal gaps are out of order");
    }
    gaps.push_back({gap, prime});
  }
  return gaps;
}

// The text of data/maximal-gaps-past-2-64.txt.
constexpr std::string_view kWideTable =
#include "atlas/wide_maximal_gaps.inc"
    ;

// The line's two numbers, the second of any size below 2^128; none on a blank line or a
// comment.
std::optional<WideMaximalGap> ReadWideLine(std::string_view line) {
  if (line.empty() || line.front() == '#') return std::nullopt;
  const std::size_t space = line.find(' ');
  const std::optional<Wide> gap = ParseWide(line.substr(0, space));
  const std::optional<Wide> prime = space == std::string_view::npos ? std::nullopt : ParseWide(line.substr(space + 1));
  if (!gap || !prime || *gap > kLastNumber) throw std::logic_error("bad line in the maximal gaps past 2^64");
  return WideMaximalGap{static_cast<std::uint64_t>(*gap), *prime};
}

// The table's lines in order, each gap larger than the one before, the first larger than
// the last below 2^64 and beginning past it.
std::vector<WideMaximalGap> ReadWideTable(std::string_view text) {
  std::vector<WideMaximalGap> gaps;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::optional<WideMaximalGap> row = ReadWideLine(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!row) continue;
    const std::uint64_t gap_before = gaps.empty() ? KnownMaximalGaps().back().gap : gaps.back().gap;
    const Wide prime_before = gaps.empty() ? Wide{kLastNumber} : gaps.back().prime;
    if (row->gap <= gap_before || row->prime <= prime_before) throw std::logic_error("the maximal gaps are out of order");
    gaps.push_back(*row);
  }
  if (gaps.empty()) throw std::logic_error("no maximal gaps past 2^64");
  return gaps;
}

}  // namespace

const std::vector<WideMaximalGap>& MaximalGapsPast2To64() {
  static const std::vector<WideMaximalGap> gaps = ReadWideTable(kWideTable);
  return gaps;
}

std::size_t EntryOfWideMaximalGap(std::size_t i) { return KnownMaximalGaps().size() + 1 + i; }

Wide PublishedGapsEnd() { return MaximalGapsPast2To64().back().prime; }

const std::vector<MaximalGap>& KnownMaximalGaps() {
  static const std::vector<MaximalGap> gaps = ReadTable(kTable);
  return gaps;
}

std::optional<MaximalGap> NextMaximalGapAfter(std::uint64_t n) {
  for (const MaximalGap& g : KnownMaximalGaps()) {
    if (g.prime > n) return g;
  }
  return std::nullopt;
}

bool GapOccursBelow2To64(std::uint64_t k) { return k <= KnownMaximalGaps().back().gap; }

GapCheck CheckGap(std::uint64_t p, std::uint64_t gap) {
  GapCheck check;
  check.fits = gap <= kLastNumber - p;
  check.positive = gap > 0;
  check.start_prime = IsPrime(p);
  if (!check.fits) return check;
  const std::uint64_t end = p + gap;
  check.end_prime = IsPrime(end);
  // The largest prime below 2^64 is 2^64 - 59: nothing above it is asked of libprimesieve.
  constexpr std::uint64_t kLargestPrime = kLastNumber - 58;
  if (gap >= 2 && p < kLargestPrime) {
    const std::uint64_t last = std::min(end - 1, kLargestPrime);
    // A short stretch is tested number by number: libprimesieve's start near 2^64 (its
    // sieving primes up to 2^32) takes a second that nothing can stop.
    constexpr std::uint64_t kTestedOneByOne = 4096;
    if (last - p <= kTestedOneByOne) {
      for (std::uint64_t n = p + 1; n <= last; ++n) {
        if (!IsPrime(n)) continue;
        if (!check.first_between) check.first_between = n;
        ++check.primes_between;
      }
      return check;
    }
    primesieve::iterator it(p + 1, last);
    const std::uint64_t first = it.next_prime();
    if (first <= last) {
      check.first_between = first;
      check.primes_between = primesieve::count_primes(first, last);
    }
  }
  return check;
}

std::uint64_t PageOfGap(const MaximalGap& gap) { return gap.prime / kNumbersPerAtlasPage; }

std::string_view RecordStatusKey(RecordStatus status) {
  switch (status) {
    case RecordStatus::kBeyondIndex: return "not_searched";
    case RecordStatus::kConfirmed: return "confirmed";
    case RecordStatus::kSharesPage: return "shares_page";
    case RecordStatus::kContradicted: return "contradicted";
  }
  return "";
}

Result<RecordsInIndex, Problem> CheckRecordsInIndexFile(const std::filesystem::path& db) {
  const Result<PageIndex, Problem> index = PageIndex::Open(db, PageIndex::Mode::kRead);
  if (!index) return Failure{index.error()};
  return CheckRecordsInIndex(*index);
}

Result<RecordsInIndex, Problem> CheckRecordsInIndex(const PageIndex& index) {
  RecordsInIndex result;
  const std::vector<MaximalGap>& gaps = KnownMaximalGaps();
  result.status.assign(gaps.size(), RecordStatus::kBeyondIndex);
  const auto missing = MissingPages(index, {{0, kLastPage}});
  if (!missing) return Failure{missing.error()};
  const std::uint64_t first_missing = missing->empty() ? kLastPage + 1 : missing->front().first;
  if (first_missing == 0) return result;
  result.last_page = first_missing - 1;
  // The rows in page order, the largest gap of the pages before beside each.
  std::uint64_t before = 0;
  std::size_t next = 0;  // the first maximal gap not yet reached
  const Result<Done, Problem> read = index.ForEachRowIn(0, *result.last_page, [&](const PageStats& row) {
    for (; next < gaps.size() && PageOfGap(gaps[next]) <= row.page; ++next) {
      const bool last_on_page = next + 1 == gaps.size() || PageOfGap(gaps[next + 1]) != row.page;
      RecordStatus& status = result.status[next];
      if (before >= gaps[next].gap || row.max_gap < gaps[next].gap) {
        status = RecordStatus::kContradicted;
      } else if (!last_on_page) {
        status = RecordStatus::kSharesPage;
      } else {
        status = row.max_gap == gaps[next].gap && row.max_gap_start == gaps[next].prime ? RecordStatus::kConfirmed
                                                                                        : RecordStatus::kContradicted;
      }
    }
    before = std::max(before, row.max_gap);
    return next < gaps.size();
  });
  if (!read) return Failure{read.error()};
  return result;
}

}  // namespace zemtar
