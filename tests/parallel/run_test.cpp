// Work on threads: the chunk plan, whose chunks grow round by round and cover every item once.
#include "parallel/run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stop_token>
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

// A work that says which of its results are final has them emitted at once when every
// chunk before its own is done, in order, and the others' wait for their turn.
TEST(Scan, FinalResultsAreEmittedBeforeTheirChunkEnds) {
  std::vector<std::uint64_t> emitted;        // under RunInOrder's one emit at a time
  std::vector<std::uint64_t> seen_by_first;  // what chunk 0 saw emitted after each result
  const bool ok = RunInOrder<std::uint64_t>(
      30, 3, Chunks{10, 10}, std::stop_token{},
      [&](std::uint64_t first, std::uint64_t n, std::vector<std::uint64_t>& out, const std::function<void(std::size_t)>& final) {
        for (std::size_t i = 0; i < n; ++i) {
          out[i] = first + i;
          final(i + 1);
          if (first == 0) seen_by_first.push_back(emitted.size());
        }
      },
      [&](std::uint64_t index, std::uint64_t result) {
        EXPECT_EQ(index, result);
        emitted.push_back(index);
        return true;
      });
  EXPECT_TRUE(ok);
  std::vector<std::uint64_t> all(30);
  for (std::uint64_t i = 0; i < all.size(); ++i) all[i] = i;
  EXPECT_EQ(emitted, all);
  // The first chunk's results were emitted one by one as it went.
  EXPECT_EQ(seen_by_first, std::vector<std::uint64_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

}  // namespace
}  // namespace zemtar
