// The pattern names: the German words of a search.
#include "atlas/patterns.h"

#include <gtest/gtest.h>

#include "atlas/find.h"

namespace zemtar {
namespace {

// The German words of a search are those the explorer's panel and the web page have
// always shown for twins, quadruplets and gaps.
TEST(AtlasWords, GermanPatternWords) {
  EXPECT_STREQ(PatternGermanWord(FindKind::kPattern, Pattern::kTwin), "Primzahlzwilling");
  EXPECT_STREQ(PatternGermanWord(FindKind::kPattern, Pattern::kQuadruplet), "Vierling");
  EXPECT_STREQ(PatternGermanWord(FindKind::kGap, Pattern::kTwin), "Lücke");
  EXPECT_STREQ(PatternGermanWord(FindKind::kGap, Pattern::kQuadruplet), "Lücke");
  EXPECT_STREQ(PatternGermanWord(FindKind::kPattern, Pattern::kQuintuplet), "Fünfling");
}

}  // namespace
}  // namespace zemtar
