// The server's tile cache: its bound in bytes and the order in which it lets tiles go.
#include "serve/tile_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace zemtar {
namespace {

// Each tile counts its PNG and its key: here 10 + 2 bytes a tile, 36 bytes in all, so
// that three tiles fit and a fourth drops the one used least recently.
TEST(ServeTileCache, KeepsTheMostRecentlyUsedWithinItsBytes) {
  TileCache cache(36);
  const std::string png(10, 'p');
  for (const char* key : {"t1", "t2", "t3"}) cache.Add(key, png);
  EXPECT_EQ(cache.Used().tiles, 3U);
  EXPECT_EQ(cache.Used().bytes, 36U);
  ASSERT_TRUE(cache.Find("t1").has_value());  // now used after t2 and t3
  cache.Add("t4", png);
  EXPECT_EQ(cache.Used().tiles, 3U);
  EXPECT_FALSE(cache.Find("t2").has_value());
  for (const char* key : {"t1", "t3", "t4"}) EXPECT_EQ(cache.Find(key), png) << key;
  // A key kept already stays as it is; a tile larger than the whole cache is not kept.
  cache.Add("t4", std::string(5, 'q'));
  EXPECT_EQ(cache.Find("t4"), png);
  cache.Add("big", std::string(37, 'b'));
  EXPECT_FALSE(cache.Find("big").has_value());
  EXPECT_EQ(cache.Used().bytes, 36U);
  // A tile that fits alone but not with its key pushes out everything, itself too.
  cache.Add("whole", std::string(36, 'w'));
  EXPECT_EQ(cache.Used().tiles, 0U);
  EXPECT_EQ(cache.Used().bytes, 0U);
}

}  // namespace
}  // namespace zemtar
