// The page codes the tile cache keeps for a page's every-prime tiles: made once however
// many tiles ask at once, kept within an eighth of the cache, the least recently used
// going first, and pushing tiles out within the cache's bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "serve/tile_cache.h"
#include "support/waiting.h"

namespace zemtar {
namespace {

std::vector<std::uint8_t> CodesFor(std::uint64_t page, std::size_t size) {
  return std::vector<std::uint8_t>(size, static_cast<std::uint8_t>(page));
}

TEST(ServeTileCodes, ThePageIsMadeOnceForAllItsTilesAtOnce) {
  TileCache cache(std::size_t{64} << 20);
  std::atomic<int> made{0};
  testing::Signal all_asked;
  std::atomic<int> asking{0};
  constexpr int kTiles = 16;
  std::vector<TileCache::PageCodes> got(kTiles);
  {
    std::vector<std::jthread> tiles;
    for (int i = 0; i < kTiles; ++i) {
      tiles.emplace_back([&, i] {
        if (++asking == kTiles) all_asked.Raise();
        got[static_cast<std::size_t>(i)] = cache.CodesOf(7, [&] {
          ++made;
          // The maker holds on until every tile has asked, so that they all ask while it works.
          all_asked.WaitFor(testing::kBound);
          return CodesFor(7, 1000);
        });
      });
    }
  }
  EXPECT_EQ(made.load(), 1);
  for (const TileCache::PageCodes& codes : got) {
    ASSERT_NE(codes, nullptr);
    EXPECT_EQ(*codes, CodesFor(7, 1000));
  }
  EXPECT_EQ(cache.Used().code_pages, 1U);
  EXPECT_EQ(cache.Used().code_bytes, 1000U);
}

TEST(ServeTileCodes, KeptWithinAnEighthLeastRecentlyUsedFirst) {
  // 1600 bytes: the codes' eighth holds two pages of 100 codes.
  TileCache cache(1600);
  int made = 0;
  const auto codes_of = [&](std::uint64_t page) {
    return *cache.CodesOf(page, [&] {
      ++made;
      return CodesFor(page, 100);
    });
  };
  codes_of(1);
  codes_of(2);
  codes_of(1);  // kept: 2 is now the least recently used
  EXPECT_EQ(made, 2);
  EXPECT_EQ(codes_of(3), CodesFor(3, 100));
  EXPECT_EQ(made, 3);
  EXPECT_EQ(cache.Used().code_pages, 2U);
  EXPECT_EQ(cache.Used().code_bytes, 200U);
  codes_of(1);
  EXPECT_EQ(made, 3);
  codes_of(2);  // was let go
  EXPECT_EQ(made, 4);
  // Codes larger than the eighth are given and not kept.
  EXPECT_EQ(codes_of(9).size(), 100U);
  EXPECT_EQ(*cache.CodesOf(10, [] { return CodesFor(10, 201); }), CodesFor(10, 201));
  EXPECT_EQ(cache.Used().code_bytes, 200U);
}

TEST(ServeTileCodes, CodesAndTilesShareTheCacheBytes) {
  TileCache cache(1600);
  // Sixteen tiles of 98 bytes and a key of 2: the whole 1600 bytes.
  for (int i = 10; i < 26; ++i) cache.Add(std::to_string(i), std::string(98, 't'));
  EXPECT_EQ(cache.Used().bytes, 1600U);
  cache.CodesOf(1, [] { return CodesFor(1, 200); });
  // 200 bytes of codes push out the two tiles used least recently.
  EXPECT_EQ(cache.Used().tiles, 14U);
  EXPECT_EQ(cache.Used().bytes, 1400U);
  EXPECT_EQ(cache.Used().code_bytes, 200U);
  EXPECT_FALSE(cache.Find("10").has_value());
  EXPECT_FALSE(cache.Find("11").has_value());
  EXPECT_TRUE(cache.Find("12").has_value());
  // A tile added now pushes out another tile, not the codes used since.
  cache.Add("26", std::string(98, 't'));
  EXPECT_EQ(cache.Used().tiles, 14U);
  EXPECT_EQ(cache.Used().code_bytes, 200U);
}

TEST(ServeTileCodes, AFailedMakeIsToldAndTriedAgain) {
  TileCache cache(1600);
  EXPECT_THROW(cache.CodesOf(5, []() -> std::vector<std::uint8_t> { throw std::runtime_error("no page"); }), std::runtime_error);
  EXPECT_EQ(cache.Used().code_pages, 0U);
  EXPECT_EQ(*cache.CodesOf(5, [] { return CodesFor(5, 10); }), CodesFor(5, 10));
}

}  // namespace
}  // namespace zemtar
