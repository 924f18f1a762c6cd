// The row sieve of zemtar0's page: the divisor limit of a row, the first multiple of a
// divisor in it, and row 0 with 1 and the small primes kept.
#include "page/sieve.h"

#include <gtest/gtest.h>

#include <utility>

namespace zemtar {
namespace {

TEST(Sieve, DivisorLimits) {
  EXPECT_EQ(DivisorLimit(0), 98);
  EXPECT_EQ(DivisorLimit(1), 139);
  EXPECT_EQ(DivisorLimit(468), 2122);
}

TEST(Sieve, FirstMultiplesOfRowOne) {
  const std::pair<int, int> cases[] = {{7, 9611}, {9, 9603}, {11, 9603}, {97, 9603}, {13, 9607}, {139, 9869}};
  for (auto [d, m] : cases) EXPECT_EQ(FirstMultiple(d, 9600), m) << d;
  EXPECT_EQ(FirstMultiple(7, 0), 49);
  EXPECT_EQ(FirstMultiple(97, 0), 9409);
}

TEST(Sieve, RowZeroKeepsOneAndTheSmallPrimes) {
  SieveWindow w;
  SieveRow(0, w);
  for (int j = 0; j < 49; ++j) EXPECT_EQ(w[static_cast<std::size_t>(j)], 0) << j;
  EXPECT_EQ(w[49], 1);
  for (int p : {1, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97, 9587}) {
    EXPECT_EQ(w[static_cast<std::size_t>(p)], 0) << p;
  }
  for (int c : {77, 91, 119, 121, 169, 9409, 9599}) EXPECT_EQ(w[static_cast<std::size_t>(c)], 1) << c;
}

}  // namespace
}  // namespace zemtar
