// The wide search's page kernel on a page below 2^64, where primesieve knows every prime:
// its primes and those after the page, and each kind of hit forwards and backwards on a
// part of the page, against a plain walk over primesieve's primes. And the rules of the
// published maximal gaps past 2^64: where a gap search starts, what it refuses.
#include "atlas/wide_find.h"

#include <gtest/gtest.h>

#include <primesieve.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "page/model.h"

namespace zemtar {
namespace {

constexpr std::uint64_t kPage = 2'000'000'111;  // numbers near 9 * 10^15

// The offsets from the page's first number of primesieve's primes on the page and the
// next ones up to the first past its end + 16.
std::vector<std::uint64_t> PrimesieveOffsets(std::uint64_t page, std::size_t* own) {
  const std::uint64_t base = page * kNumbersPerAtlasPage;
  std::vector<std::uint64_t> primes;
  primesieve::generate_primes(base, base + kNumbersPerAtlasPage + 2000, &primes);
  std::vector<std::uint64_t> offsets;
  *own = 0;
  for (const std::uint64_t p : primes) {
    const std::uint64_t o = p - base;
    if (o < kNumbersPerAtlasPage) ++*own;
    offsets.push_back(o);
    if (o >= kNumbersPerAtlasPage + 16) break;
  }
  return offsets;
}

// The hits of the query with first prime at offsets lo..hi, by the definitions: every
// member prime; a gap from a prime to the next; a record larger than every gap before
// it (after it, backwards) in lo..hi. In increasing order; at most `limit` (the first
// ones, the last ones backwards) but for records.
std::vector<std::vector<std::uint64_t>> Plain(const std::vector<std::uint64_t>& p, std::size_t own, const FindQuery& q,
                                              std::uint64_t lo, std::uint64_t hi, std::uint64_t limit) {
  const auto prime = [&](std::uint64_t n) { return std::binary_search(p.begin(), p.end(), n); };
  std::vector<std::vector<std::uint64_t>> hits;
  for (std::size_t i = 0; i < own; ++i) {
    if (p[i] < lo || p[i] > hi) continue;
    if (q.kind == FindKind::kPattern) {
      for (const PatternForm& form : FormsOf(q.pattern)) {
        std::vector<std::uint64_t> members = {p[i]};
        for (const int d : form.offsets) {
          if (d != 0) members.push_back(p[i] + static_cast<std::uint64_t>(d));
        }
        if (std::all_of(members.begin(), members.end(), prime)) {
          hits.push_back(members);
          break;
        }
      }
    } else if (q.kind == FindKind::kGap) {
      if (p[i + 1] - p[i] >= q.min_gap) hits.push_back({p[i], p[i + 1]});
    } else {
      // A record: no other gap in lo..hi before it (after it, backwards) is as long.
      bool record = true;
      for (std::size_t j = q.backward ? i + 1 : 0; j < (q.backward ? own : i) && record; ++j) {
        if (p[j] >= lo && p[j] <= hi && p[j + 1] - p[j] >= p[i + 1] - p[i]) record = false;
      }
      if (record) hits.push_back({p[i], p[i + 1]});
    }
  }
  if (q.kind != FindKind::kRecords && hits.size() > limit) {
    if (q.backward) {
      hits.erase(hits.begin(), hits.end() - static_cast<std::ptrdiff_t>(limit));
    } else {
      hits.resize(limit);
    }
  }
  return hits;
}

TEST(WideFind, PagePrimesAreThoseOfPrimesieve) {
  std::size_t own = 0;
  const std::vector<std::uint64_t> want = PrimesieveOffsets(kPage, &own);
  const WidePagePrimeList got = WidePagePrimeOffsets(kPage, {});
  EXPECT_EQ(got.own, own);
  EXPECT_EQ(got.offsets, want);
}

TEST(WideFind, PageHitsAgreeWithAPlainWalkOverPrimesieve) {
  std::size_t own = 0;
  const std::vector<std::uint64_t> p = PrimesieveOffsets(kPage, &own);
  const WidePagePrimeList list = WidePagePrimeOffsets(kPage, {});
  ASSERT_EQ(list.offsets, p);
  const Wide base = WideFirstNumberOf(kPage);
  const auto query = [](FindKind kind, Pattern pattern, std::uint64_t k) {
    FindQuery q;
    q.kind = kind;
    q.pattern = pattern;
    q.min_gap = k;
    return q;
  };
  std::vector<FindQuery> queries;
  for (int k = 0; k < kPatternCount; ++k) queries.push_back(query(FindKind::kPattern, static_cast<Pattern>(k), 0));
  queries.push_back(query(FindKind::kGap, Pattern::kTwin, 250));
  queries.push_back(query(FindKind::kGap, Pattern::kTwin, 2));
  queries.push_back(query(FindKind::kRecords, Pattern::kTwin, 0));
  // The whole page, its end (where hits reach the next page) and a stretch inside it.
  const std::uint64_t ranges[][2] = {
      {0, kNumbersPerAtlasPage - 1}, {kNumbersPerAtlasPage - 30'000, kNumbersPerAtlasPage - 1}, {1'234'567, 1'734'567}};
  for (FindQuery q : queries) {
    for (const bool backward : {false, true}) {
      q.backward = backward;
      for (const auto& r : ranges) {
        const std::vector<WideHit> got = WidePageHits(kPage, list.offsets, list.own, q, r[0], r[1], 40);
        std::vector<std::vector<std::uint64_t>> seen;
        for (const WideHit& hit : got) {
          std::vector<std::uint64_t> numbers;
          for (const Wide m : hit.members) numbers.push_back(static_cast<std::uint64_t>(m - base));
          if (q.kind != FindKind::kPattern) numbers.push_back(static_cast<std::uint64_t>(hit.end - base));
          seen.push_back(numbers);
        }
        EXPECT_EQ(seen, Plain(p, own, q, r[0], r[1], 40))
            << "kind " << static_cast<int>(q.kind) << " pattern " << static_cast<int>(q.pattern) << " backward " << backward
            << " from " << r[0];
      }
    }
  }
}

// The published table: 1550 after 18361375334787046697 is the last below 2^64, 1552,
// 1572 and 1676 come after it (OEIS A005250 / A002386).
TEST(WideFind, GapSearchesFollowThePublishedTable) {
  const Wide p81 = MakeWide(1, 23'313'872'551'146'615ULL);  // 18470057946260698231
  ASSERT_EQ(WideToString(p81), "18470057946260698231");
  WideFind f;
  f.options.kind = FindKind::kGap;
  f.options.min_gap = 1552;
  // From 0 the search starts at the first gap of 1552, the table's 81st.
  EXPECT_EQ(RangeOfWide(f).lo, p81);
  EXPECT_FALSE(ImpossibleWideGapOf(f).has_value());
  f.to = p81 - 1;
  ASSERT_TRUE(ImpossibleWideGapOf(f).has_value());
  EXPECT_EQ(ImpossibleWideGapOf(f)->gap.prime, p81);
  f.options.min_gap = 1677;
  f.to = *ParseWide("20733746510561442863");
  EXPECT_TRUE(ImpossibleWideGapOf(f)->beyond_table);
  EXPECT_TRUE(GapSearchPastTable(f));
  f.to = *f.to + 1;
  EXPECT_FALSE(ImpossibleWideGapOf(f).has_value());
  EXPECT_TRUE(GapSearchPastTable(f));
  EXPECT_EQ(RangeOfWide(f).lo, *f.to);
  // Gaps the table below 2^64 allows keep their range.
  f.options.min_gap = 1550;
  f.to.reset();
  EXPECT_EQ(RangeOfWide(f).lo, 0U);
}

}  // namespace
}  // namespace zemtar
