// The maximal prime gaps below 2^64, as published and compiled into the program
// from data/maximal-gaps-below-2-64.txt: each gap larger than every gap before it,
// with the prime that begins it. The last one is the largest gap below 2^64.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atlas/result.h"
#include "page/problems.h"
#include "page/wide.h"

namespace zemtar {

struct MaximalGap {
  std::uint64_t gap = 0;
  std::uint64_t prime = 0;  // the gap runs from prime to prime + gap
};

// The table in increasing order, 1 after 2 first.
const std::vector<MaximalGap>& KnownMaximalGaps();

// The maximal gaps known past 2^64 (data/maximal-gaps-past-2-64.txt, OEIS A005250 and
// A002386 from the 81st entry on), each larger than every gap before it, below 2^64 or
// past it. Their primes need more than 64 bits. In increasing order.
struct WideMaximalGap {
  std::uint64_t gap = 0;
  Wide prime = 0;  // the gap runs from prime to prime + gap
};
const std::vector<WideMaximalGap>& MaximalGapsPast2To64();
// The number of the published table's entry that is MaximalGapsPast2To64()[i]: 81 on.
std::size_t EntryOfWideMaximalGap(std::size_t i);
// The end of what the published table proves: the prime of its last maximal gap. Below
// it no gap is larger than that gap; past it nothing is known.
Wide PublishedGapsEnd();

// The first maximal gap that begins above n, or nothing when none is known below 2^64.
std::optional<MaximalGap> NextMaximalGapAfter(std::uint64_t n);

// Whether a gap of at least k occurs below 2^64: false once k is above the last
// maximal gap of the table.
bool GapOccursBelow2To64(std::uint64_t k);

// Whether p and p + gap are consecutive primes, and if not, why: each end tested by
// the primality test, the numbers between counted by libprimesieve.
struct GapCheck {
  bool fits = true;      // p + gap is below 2^64
  bool positive = true;  // gap is at least 1: p and p are no two primes
  bool start_prime = false;
  bool end_prime = false;
  std::uint64_t primes_between = 0;
  std::optional<std::uint64_t> first_between;
  bool Consecutive() const { return fits && positive && start_prime && end_prime && primes_between == 0; }
};
GapCheck CheckGap(std::uint64_t p, std::uint64_t gap);
// The words of why they are not consecutive are the front ends' (serve/gap_words.h).

// What an index says of the known maximal gaps: how far from 0 it holds every page,
// and for each maximal gap what its rows say. A page's row names only its largest gap,
// so they confirm a maximal gap that is the largest of its page: the page holds it
// and every page before holds only smaller ones.
enum class RecordStatus {
  kBeyondIndex,   // its page is past the pages the index holds from 0 on
  kConfirmed,     // the rows show it as the largest gap of all up to its page
  kSharesPage,    // a larger maximal gap lies on its page: the rows cannot tell
  kContradicted,  // the rows disagree: a gap as large before it, or none on its page
};
struct RecordsInIndex {
  std::optional<std::uint64_t> last_page;  // pages 0 .. last_page are all there; none: not page 0
  std::vector<RecordStatus> status;        // by KnownMaximalGaps()'s order
};
class PageIndex;
// The problem when the index cannot be read.
Result<RecordsInIndex, Problem> CheckRecordsInIndex(const PageIndex& index);
// The same of the index file `db`, opened to read.
Result<RecordsInIndex, Problem> CheckRecordsInIndexFile(const std::filesystem::path& db);

// Each status's name for programs (JSON, the web page's words, the key "record.NAME" of
// its words in the table of words).
std::string_view RecordStatusKey(RecordStatus status);
// The page that holds a gap's first prime.
std::uint64_t PageOfGap(const MaximalGap& gap);

}  // namespace zemtar
