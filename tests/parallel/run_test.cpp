// Work on threads: the chunk plan, whose chunks grow round by round and cover every item once.
#include "parallel/run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zemtar {
namespace {

// Chunks grow from `first` to `most`, doubling after each round of one a thread, and
// cover every item once.
TEST(Scan, ChunksGrowAndCoverEveryItemOnce) {
  const ChunkPlan plan(Chunks{4, 64}, 2);
  const std::vector<std::uint64_t> sizes = {4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 64};
  std::uint64_t start = 0;
  for (std::size_t c = 0; c < sizes.size(); ++c) {
    EXPECT_EQ(plan.Start(c), start) << "chunk " << c;
    start += sizes[c];
  }
  for (std::uint64_t count : {1ULL, 4ULL, 5ULL, 120ULL, 121ULL, 1000ULL, 4'099'276'460'824ULL}) {
    const std::uint64_t chunks = plan.CountFor(count);
    EXPECT_GE(plan.Start(chunks), count) << count;
    EXPECT_LT(plan.Start(chunks - 1), count) << count;
  }
  const ChunkPlan fixed(Chunks{8, 8}, 15);
  EXPECT_EQ(fixed.Start(3), 24U);
  EXPECT_EQ(fixed.CountFor(17), 3U);
}

}  // namespace
}  // namespace zemtar
