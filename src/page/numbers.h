// The numbers and page lists of zemtar: numbers as people write them (1_000_039,
// 1'000'039, 1e12, 4.5e9, 10^12, 2^64-1, 1e12+39), and page lists of numbers and
// ranges P-Q (where '-' makes the range, so a page is never written as a difference).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "page/result.h"
#include "page/digits.h"

namespace zemtar {

// How digits may be grouped in threes: not at all, by points as German writes them
// (1.000.000.000.039; 4.5e9 still reads as a mantissa with a point) or by commas as
// English writes them (1,000,000,000,039). Under one grouping the other one's
// separator is refused as kOtherGrouping, so that 1.000 is never read as 1 in English
// nor 1,000 as anything in German.
enum class Grouping { kNone, kPoints, kCommas };

// The separator of a grouping: '.', ',' (0 for kNone).
constexpr char GroupSeparator(Grouping g) { return g == Grouping::kPoints ? '.' : g == Grouping::kCommas ? ',' : '\0'; }

// The grouping whose separator is `separator` (a language's, from the front ends' words).
constexpr Grouping GroupingOfSeparator(char separator) {
  return separator == ',' ? Grouping::kCommas : separator == '.' ? Grouping::kPoints : Grouping::kNone;
}

// What a number text may hold beyond plain digits.
struct NumberSyntax {
  Grouping grouping = Grouping::kNone;
};

// A number expression is worked out exactly in whole numbers below 2^kBoundBits:
// 2^100-2^100 and 1e40-1e40+3 read as 0 and 3; a term or partial sum past the bound
// is refused, never clipped.
inline constexpr int kBoundBits = 1024;

// What is wrong with a number or a page, each with the words NumberErrorText makes
// of it and the text those words name.
enum class NumberError {
  kNotANumber,            // 'TEXT' is not a number (digits such as 1_000_039, or 1e12, ...)
  kBeyond,                // 'TEXT' is beyond 2^64 - 1, the largest number here
  kNegative,              // 'TEXT' is below 0: a difference such as 2-3
  kPastBound,             // a term or partial sum of 'TEXT' passes 2^kBoundBits, past what is worked out
  kBeyondLastPage,        // page TEXT is beyond the last page 4099276460824
  kNumberBeyondLastPage,  // the number TEXT lies beyond the last page (no 64-bit number does)
  kNotAPageOrRange,       // 'TEXT' is neither a page nor a range P-Q
  kBelowFirstPage,        // 'TEXT' is below 0, the first page
  kRangeBackwards,        // the range 'TEXT' ends before it starts
  kOtherGrouping,         // 'TEXT' groups its digits with the separator the language shown does not group with
};

// The words for a failure of kind `kind` about `text`, as the front ends show them.
std::string NumberErrorText(NumberError kind, std::string_view text);

struct PageRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t Count() const { return last - first + 1; }
};

// A number below 2^64: kNotANumber, kBeyond for a number that is beyond 2^64 - 1,
// or kNegative for one below 0; the words name `text`.
Result<std::uint64_t, NumberError> ReadNumber(std::string_view text, NumberSyntax syntax = {});

// A range of numbers written A..B: the texts of A and B, or nothing when `text`
// holds no "..". Either side may be empty (and is then no number).
std::optional<std::pair<std::string_view, std::string_view>> SplitNumberRange(std::string_view text);

// One page, 0 to the last page; as ReadNumber, and kBeyondLastPage for a page beyond
// it, named as written.
Result<std::uint64_t, NumberError> ReadPage(std::string_view text);

// What is wrong with a page list, and the part of it the words name: a page or range
// of the list, one side of a range, or the decimal page beyond the last page.
struct PagesError {
  NumberError kind;
  std::string text;
};
// "P", "P-Q" or a comma list of both; every page at most the last page.
Result<std::vector<PageRange>, PagesError> ReadPages(std::string_view text);

// The page holding the number n. Every 64-bit number lies on a page (the last one
// ends at 2^64 - 1), so kNumberBeyondLastPage, kept for the callers that ask, never comes.
Result<std::uint64_t, NumberError> PageHolding(std::uint64_t n);

// The same with the words in *why, for the callers that show them as they are.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::string* why, NumberSyntax syntax = {});
std::optional<std::uint64_t> ParsePage(std::string_view text, std::string* why);
std::optional<std::vector<PageRange>> ParsePages(std::string_view text, std::string* why);
std::optional<std::uint64_t> PageOfNumber(std::uint64_t n, std::string* why);
// NumberErrorText(kBeyondLastPage, page).
std::string BeyondLastPage(std::string_view page);

// The ranges sorted, and those that overlap or touch joined: each page once.
std::vector<PageRange> MergedRanges(std::vector<PageRange> ranges);

// The pages of the ranges, in the order given.
class PageList {
 public:
  explicit PageList(std::vector<PageRange> ranges);
  std::uint64_t Count() const { return count_; }
  std::uint64_t At(std::uint64_t index) const;  // index < Count()
  const std::vector<PageRange>& Ranges() const { return ranges_; }

 private:
  std::vector<PageRange> ranges_;
  std::vector<std::uint64_t> starts_;  // index of each range's first page
  std::uint64_t count_ = 0;
};

}  // namespace zemtar
