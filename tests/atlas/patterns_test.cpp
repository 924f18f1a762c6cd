// The pattern names: the keys of the words of a search.
#include "atlas/patterns.h"

#include <gtest/gtest.h>

#include "atlas/find.h"

namespace zemtar {
namespace {

// A search's words are keyed by its PATTERN word; every gap search, whatever its
// pattern, by the gap's.
TEST(AtlasWords, PatternWordKeys) {
  EXPECT_EQ(PatternWordKey(FindKind::kPattern, Pattern::kTwin), "pattern.twin");
  EXPECT_EQ(PatternWordKey(FindKind::kPattern, Pattern::kQuadruplet), "pattern.quadruplet");
  EXPECT_EQ(PatternWordKey(FindKind::kGap, Pattern::kTwin), "pattern.gap");
  EXPECT_EQ(PatternWordKey(FindKind::kGap, Pattern::kQuadruplet), "pattern.gap");
  EXPECT_EQ(PatternWordKey(FindKind::kRecords, Pattern::kTwin), "pattern.records");
  EXPECT_EQ(PatternWordKey(FindKind::kPattern, Pattern::kQuintuplet), "pattern.quintuplet");
}

}  // namespace
}  // namespace zemtar
