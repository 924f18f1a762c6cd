// pi(n) from the published counts and an index's running totals, checked against the
// primecount and primesieve programs and against the published OEIS text.
#include "atlas/prime_pi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stop_token>
#include <string>

#include "atlas/index.h"
#include "page/model.h"
#include "support/scratch.h"

namespace zemtar {
namespace {

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

bool HavePeers() { return std::system("command -v primesieve >/dev/null && command -v primecount >/dev/null") == 0; }

// pi(n) from the primecount program.
std::uint64_t PrimecountOf(std::uint64_t n) { return std::stoull(Output("primecount " + std::to_string(n))); }

// The primes of lo..hi from the primesieve program.
std::uint64_t PrimesieveCount(std::uint64_t lo, std::uint64_t hi) {
  return std::stoull(Output("primesieve " + std::to_string(lo) + " " + std::to_string(hi) + " -c1 -q"));
}

// The published text: pi(10^k) for k = 0, 1, ... and pi(2^64).
struct Published {
  std::vector<std::string> powers_of_ten;
  std::string two_to_64;
};
Published ReadPublished() {
  std::ifstream in(std::string(ZEMTAR_SOURCE_DIR) + "/data/oeis-a006880.txt");
  Published p;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("A006880: ", 0) == 0) {
      std::istringstream terms(line.substr(9));
      for (std::string t; std::getline(terms, t, ',');) p.powers_of_ten.push_back(t.substr(t.find_first_not_of(' ')));
    } else if (line.rfind("A007053(64): ", 0) == 0) {
      p.two_to_64 = line.substr(13);
    }
  }
  return p;
}

TEST(PrimePi, TableIsThePublishedText) {
  const Published text = ReadPublished();
  ASSERT_GE(text.powers_of_ten.size(), 20U);
  ASSERT_FALSE(text.two_to_64.empty());
  const std::vector<PiCheckpoint>& table = PublishedPrimeCounts();
  // 0, then 10^1 .. 10^19, then 2^64 - 1.
  ASSERT_EQ(table.size(), 21U);
  EXPECT_EQ(table.front().x, 0U);
  EXPECT_EQ(table.front().pi, 0U);
  std::uint64_t power = 1;
  for (std::size_t k = 1; k <= 19; ++k) {
    power *= 10;
    EXPECT_EQ(table[k].x, power) << k;
    EXPECT_EQ(std::to_string(table[k].pi), text.powers_of_ten[k]) << "10^" << k;
  }
  EXPECT_EQ(table.back().x, kLastNumber);
  EXPECT_EQ(std::to_string(table.back().pi), text.two_to_64);
}

TEST(PrimePi, TableAgreesWithPrimecountUpTo10To16) {
  if (!HavePeers()) GTEST_SKIP() << "primesieve or primecount is missing";
  for (const PiCheckpoint& c : PublishedPrimeCounts()) {
    if (c.x > 10'000'000'000'000'000ULL) break;
    EXPECT_EQ(c.pi, PrimecountOf(c.x)) << c.x;
  }
}

// Numbers beside the published counts, below them and above, and one far from all.
TEST(PrimePi, FromTheNearestPublishedCount) {
  if (!HavePeers()) GTEST_SKIP() << "primesieve or primecount is missing";
  constexpr std::uint64_t kTop = kLastNumber;
  struct Case {
    std::uint64_t n;
    std::uint64_t expected_from;
  };
  const Case cases[] = {
      {0, 0},
      {1, 0},
      {2, 0},
      {4'499'999, 1'000'000},
      {999'999'999'989, 1'000'000'000'000},
      {1'000'000'000'039, 1'000'000'000'000},
      {1'000'000'000'000'000 + 12'345, 1'000'000'000'000'000},
      {10'000'000'000'000'000 - 50'000'000, 10'000'000'000'000'000},
      {1'000'000'000'000'000'003ULL, 1'000'000'000'000'000'000ULL},
      {10'000'000'000'000'000'000ULL - 1'000'000, 10'000'000'000'000'000'000ULL},
      {kTop - 58, kTop},
      {kTop - 59, kTop},
      {kTop - 2'000'000, kTop},
      {kTop, kTop},
  };
  for (const Case& c : cases) {
    const PiPlan plan = PlanPi(c.n);
    EXPECT_EQ(plan.from.x, c.expected_from) << c.n;
    ASSERT_TRUE(plan.sieve) << c.n;
    EXPECT_FALSE(plan.from_index);
    const std::optional<std::uint64_t> pi = PiFromCheckpoint(c.n, plan.from, 0);
    ASSERT_TRUE(pi) << c.n;
    // primecount where it is quick; above, the published count and primesieve's count
    // of the numbers between.
    std::uint64_t expected = 0;
    if (c.n <= 10'000'000'000'000'000ULL) {
      expected = PrimecountOf(c.n);
    } else if (c.n < plan.from.x) {
      expected = plan.from.pi - PrimesieveCount(c.n + 1, plan.from.x);
    } else {
      expected = plan.from.pi + (c.n == plan.from.x ? 0 : PrimesieveCount(plan.from.x + 1, c.n));
    }
    EXPECT_EQ(*pi, expected) << c.n;
  }
  // Far from every published count primecount is quicker than the sieve.
  for (const std::uint64_t far : {500'000'000'000'000'000ULL, 5'000'000'000'000ULL, 14'000'000'000'000'000'000ULL}) {
    EXPECT_FALSE(PlanPi(far).sieve) << far;
  }
}

// A row that CheckRow takes, with the page's true count of primes from primesieve.
PageStats RowWithPrimes(std::uint64_t page) {
  PageStats r;
  r.page = page;
  r.first_number = FirstNumberOf(page);
  r.last_number = LastNumberOf(page);
  r.primes = PrimesieveCount(r.first_number, r.last_number);
  r.twins = 10000;
  r.triplets = 3000;
  r.quadruplets = 100;
  r.quintuplets = 30;
  r.sextuplets = 1;
  r.max_gap = 100;
  r.max_gap_start = r.first_number + 1000;
  r.first_prime = r.first_number + 1;
  r.last_prime = r.last_number - 1;
  return r;
}

// An index of pages 0 .. 3 and 6 (4 and 5 missing) gives pi at the end of pages 0 .. 3.
TEST(PrimePi, FromTheRunningTotalsOfAnIndex) {
  if (!HavePeers()) GTEST_SKIP() << "primesieve or primecount is missing";
  testing::ScratchDir dir;
  {
    auto index = PageIndex::Open(dir / "a.sqlite", PageIndex::Mode::kWrite);
    ASSERT_TRUE(index);
    std::vector<PageStats> rows;
    for (const std::uint64_t p : {0ULL, 1ULL, 2ULL, 3ULL, 6ULL}) rows.push_back(RowWithPrimes(p));
    ASSERT_TRUE(index->Begin() && index->Put(rows) && index->Commit());
    // The same pages but 0.
    auto other = PageIndex::Open(dir / "b.sqlite", PageIndex::Mode::kWrite);
    ASSERT_TRUE(other);
    rows.erase(rows.begin());
    ASSERT_TRUE(other->Begin() && other->Put(rows) && other->Commit());
  }
  struct Case {
    std::uint64_t n;
    std::uint64_t from;  // the checkpoint expected
  };
  const Case cases[] = {
      {14'600'000, LastNumberOf(2)},  // in page 3, nearer its start
      {16'000'000, LastNumberOf(3)},  // nearer its end
      {17'999'999, LastNumberOf(3)},
      {31'000'000, LastNumberOf(3)},  // page 6: the run from 0 ends at page 3
  };
  for (const Case& c : cases) {
    const PiPlan plan = PlanPi(c.n, dir / "a.sqlite");
    EXPECT_TRUE(plan.from_index) << c.n;
    EXPECT_EQ(plan.from.x, c.from) << c.n;
    EXPECT_EQ(plan.from.pi, PrimecountOf(c.from)) << c.n;
    ASSERT_TRUE(plan.sieve);
    EXPECT_EQ(PiFromCheckpoint(c.n, plan.from, 0), PrimecountOf(c.n)) << c.n;
    // Without page 0 the index gives no total; the published counts stay.
    const PiPlan without = PlanPi(c.n, dir / "b.sqlite");
    EXPECT_FALSE(without.from_index) << c.n;
    EXPECT_EQ(PiFromCheckpoint(c.n, without.from, 0), PrimecountOf(c.n)) << c.n;
  }
  // A published count within a page (10^7 in page 2): the index is not read; and an index that is no file.
  EXPECT_FALSE(PlanPi(10'000'003, dir / "a.sqlite").from_index);
  EXPECT_EQ(PlanPi(10'000'003, dir / "a.sqlite").from.x, 10'000'000U);
  EXPECT_FALSE(PlanPi(16'000'000, dir / "missing.sqlite").from_index);
}

// A stop ends the sieve: nothing, not a count.
TEST(PrimePi, StoppedSieveGivesNothing) {
  std::stop_source stop;
  stop.request_stop();
  const PiCheckpoint from{1'000'000'000'000'000'000ULL, 24'739'954'287'740'860ULL};
  EXPECT_FALSE(PiFromCheckpoint(from.x + 1'000'000'000, from, 1, stop.get_token()));
}

}  // namespace
}  // namespace zemtar
