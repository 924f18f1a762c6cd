#include "page/model.h"

#include <gtest/gtest.h>

namespace zemtar {
namespace {

TEST(Tables, BuiltFromTheirLists) {
  const PageTables t;
  EXPECT_EQ(t.WheelOffsets(-1), 0);
  const int offsets[] = {1, 7, 11, 13, 17, 19, 23, 29};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.WheelOffsets(i), offsets[i]);
  for (int c = 0; c < 16; ++c) {
    ASSERT_EQ(t.BitPatterns[static_cast<std::size_t>(c)].size(), 4U);
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(t.BitPatterns[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)] == '1', ((c >> j) & 1) != 0);
    }
  }
  EXPECT_EQ(t.PixelWeights, (WeightTable{1, 2, 4, 8, 8, 4, 2, 1}));
  EXPECT_EQ(BuildExplorerPalette(), (std::array<int, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 61, 62, 63}));
}

struct PlaceCase {
  std::int64_t n;
  int row;
  int x;
  int bit;
};

TEST(Geometry, NumberToPlace) {
  const PageTables t;
  const PlaceCase cases[] = {
      {0, 0, 0, -1},          {1, 0, 0, 0},           {2, 0, 0, -1},          {3, 0, 0, -1},           {5, 0, 0, -1},
      {7, 0, 0, 1},           {13, 0, 0, 3},          {17, 0, 1, 3},          {19, 0, 1, 2},           {23, 0, 1, 1},
      {29, 0, 1, 0},          {47, 0, 3, 3},          {9601, 1, 0, 0},        {938051, 97, 456, 2},    {938057, 97, 457, 3},
      {4499969, 468, 477, 0}, {4500007, 468, 480, 1}, {4502399, 468, 639, 0}, {4502398, 468, 639, -1},
  };
  for (const auto& c : cases) {
    const ScreenPlace place = ScreenPlaceOfNumber(c.n, t);
    EXPECT_EQ(place.page, 0) << c.n;
    EXPECT_EQ(place.row, c.row) << c.n;
    EXPECT_EQ(place.x, c.x) << c.n;
    EXPECT_EQ(place.bit, c.bit) << c.n;
  }
}

TEST(Geometry, PagesBeyondTheFirstReachPastTwoToThe31) {
  const PageTables t;
  const std::int64_t n = 1000 * kNumbersPerScreen + 938051;
  const ScreenPlace place = ScreenPlaceOfNumber(n, t);
  EXPECT_EQ(place.page, 1000);
  EXPECT_EQ(place.row, 97);
  EXPECT_EQ(place.x, 456);
  EXPECT_EQ(place.bit, 2);
  EXPECT_EQ(ScreenGroupBase(456, 97, 1000), n - 11);
  EXPECT_GT(ScreenGroupBase(0, 0, 1000), std::int64_t{1} << 31);
}

TEST(Geometry, GroupBaseOfEveryLeftPixelMapsBack) {
  const PageTables t;
  for (int y : {0, 1, 97, 468}) {
    for (int x = 0; x < 640; x += 2) {
      const std::int64_t base = ScreenGroupBase(x, y);
      for (int i = 0; i < 8; ++i) {
        const ScreenPlace place = ScreenPlaceOfNumber(base + t.WheelOffsets(i), t);
        ASSERT_EQ(place.row, y);
        ASSERT_EQ(place.x, i < 4 ? x : x + 1);
        ASSERT_EQ(place.bit, i < 4 ? i : 7 - i);
      }
    }
  }
  EXPECT_EQ(ScreenGroupBase(456, 97), 938040);
}

TEST(Decoding, PrimeFlagsInCandidateOrder) {
  const PageTables t;
  EXPECT_EQ(PrimeFlags(9, 6, t), "10010110");
  EXPECT_EQ(PrimeFlags(0, 8, t), "00001000");
  EXPECT_EQ(PrimeFlags(0, 1, t), "00000001");
  EXPECT_EQ(PrimeFlags(0, 0, t), "00000000");
  EXPECT_EQ(PrimeFlags(12, 12, t), "00111100");
  EXPECT_EQ(PrimeFlags(15, 15, t), "11111111");
}

TEST(Decoding, CodingAndDecodingAreInverse) {
  const PageTables t;
  for (int bits = 0; bits < 256; ++bits) {
    std::array<bool, 8> prime{};
    for (std::size_t i = 0; i < 8; ++i) prime[i] = ((bits >> i) & 1) != 0;
    const GroupCodes codes = CodeGroup(prime, t.PixelWeights);
    const std::string flags = PrimeFlags(codes.left, codes.right, t);
    for (std::size_t i = 0; i < 8; ++i) ASSERT_EQ(flags[i] == '1', prime[i]) << bits;
    EXPECT_EQ(IsQuadruplet(flags), codes.left >= 12 && codes.right >= 12) << bits;
  }
}

TEST(Decoding, QuadrupletNeedsTheFourMiddleCandidates) {
  EXPECT_TRUE(IsQuadruplet("00111100"));
  EXPECT_TRUE(IsQuadruplet("11111111"));
  EXPECT_FALSE(IsQuadruplet("11011111"));
  EXPECT_FALSE(IsQuadruplet("00111000"));
}

}  // namespace
}  // namespace zemtar
