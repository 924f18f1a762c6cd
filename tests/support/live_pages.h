// A page of the live atlas against an independent build of it.
#pragma once

#include <gtest/gtest.h>

#include <primesieve.hpp>

#include <cstdint>

#include "live/page.h"
#include "page/builder.h"
#include "page/model.h"

namespace zemtar::testing {

// The page as an independent build makes it: the image from BuildPage, the number of
// its primes from primesieve.
inline void ExpectBuiltAlone(const AtlasPage& got, std::uint64_t page) {
  EXPECT_EQ(got.page, page);
  EXPECT_TRUE(got.known);
  EXPECT_FALSE(got.from_file);
  PageImage alone;
  BuildPage(page, alone);
  EXPECT_TRUE(got.image.codes == alone.codes) << "page " << page;
  const std::uint64_t first = page * kNumbersPerAtlasPage;
  EXPECT_EQ(got.primes_before.back(), primesieve::count_primes(first, first + kNumbersPerAtlasPage - 1)) << "page " << page;
}

}  // namespace zemtar::testing
