// The numbers and page lists of zemtar: numbers as people write them (1_000_039,
// 1'000'039, 1e12, 4.5e9, 10^12, 2^64-1, 1e12+39), and page lists of numbers and
// ranges P-Q (where '-' makes the range, so a page is never written as a difference).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page/digits.h"

namespace zemtar {

// What a number text may hold beyond plain digits.
struct NumberSyntax {
  // 1.000.000.000.039: groups of three digits between points, as the explorer's
  // panel prints them (then 4.5e9 still reads as a mantissa with a point).
  bool german_grouping = false;
};

// A number below 2^64; nothing (and a reason in *why, naming the text) otherwise:
// "not a number", or "beyond 2^64 - 1" for a number that is, or "below 0".
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::string* why, NumberSyntax syntax = {});

struct PageRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t Count() const { return last - first + 1; }
};

// One page, 0 to the last page; the message for a page beyond it names it as written.
std::optional<std::uint64_t> ParsePage(std::string_view text, std::string* why);
std::string BeyondLastPage(std::string_view page);

// "P", "P-Q" or a comma list of both; every page at most the last page.
std::optional<std::vector<PageRange>> ParsePages(std::string_view text, std::string* why);

// The ranges sorted, and those that overlap or touch joined: each page once.
std::vector<PageRange> MergedRanges(std::vector<PageRange> ranges);

// The page holding the number n; nothing (and a reason) when n lies beyond the last page.
std::optional<std::uint64_t> PageOfNumber(std::uint64_t n, std::string* why);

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
