// zemtar0's painter: the finished page against a plain sieve and the page builder,
// and a key that stops it.
#include "shell/painter.h"

#include <gtest/gtest.h>

#include "page/builder.h"
#include "pagefile/pcx.h"
#include "support/headless.h"
#include "support/painted_page_file.h"

namespace zemtar {
namespace {

using testing::Rig;

// A plain sieve of Eratosthenes over the whole page, independent of the row sieve.
std::vector<bool> PlainSieve() {
  std::vector<bool> prime(static_cast<std::size_t>(kNumbersPerScreen), true);
  prime[0] = prime[1] = false;
  for (std::size_t p = 2; p * p < prime.size(); ++p) {
    if (!prime[p]) continue;
    for (std::size_t m = p * p; m < prime.size(); m += p) prime[m] = false;
  }
  return prime;
}

// The page as the model says it must be: the bit of every prime above 5 below the
// content limit, and the bit of the number 1.
Raster ReferencePage() {
  const PageTables t;
  const std::vector<bool> prime = PlainSieve();
  Raster page{};
  auto set = [&](std::int64_t n) {
    const ScreenPlace place = ScreenPlaceOfNumber(n, t);
    page[static_cast<std::size_t>(place.row * 640 + place.x)] |= static_cast<std::uint8_t>(1 << place.bit);
  };
  set(1);
  for (std::int64_t n = 7; n < kContentLimit; ++n) {
    if (prime[static_cast<std::size_t>(n)]) set(n);
  }
  return page;
}

TEST(Painter, FinishedPageMatchesAPlainSieveAndIsSaved) {
  Rig rig;
  rig.platform.SetGraphicsMode();
  PaintPrimePage(rig.platform, PageTables{});
  const Raster reference = ReferencePage();
  const Raster& page = rig.platform.Pixels();
  for (std::size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(page[i], reference[i]) << "pixel " << i % 640 << "," << i / 640;

  int bits = 0;
  int bright = 0;
  int quadruplets = 0;
  for (int y = 0; y < kPageRows; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int c = rig.platform.ReadPixel(x, y);
      bits += __builtin_popcount(static_cast<unsigned>(c));
      bright += c >= 12;
      if (x % 2 == 0 && c >= 12 && rig.platform.ReadPixel(x + 1, y) >= 12) ++quadruplets;
    }
  }
  EXPECT_EQ(bits, 315946);
  EXPECT_EQ(bright, 19835);
  EXPECT_EQ(quadruplets, 508);

  const int first_codes[] = {15, 15, 15, 11, 15, 7, 14, 14};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(rig.platform.ReadPixel(x, 0), first_codes[x]) << x;
  EXPECT_EQ(rig.platform.ReadPixel(456, 97), 12);
  EXPECT_EQ(rig.platform.ReadPixel(457, 97), 12);
  EXPECT_EQ(rig.platform.ReadPixel(477, 468), 1);
  for (int x = 478; x < 640; ++x) EXPECT_EQ(rig.platform.ReadPixel(x, 468), 0) << x;

  // The file is exactly the page's rows 0..468 under the default palette.
  const auto file = testing::ReadBytes(rig.dir / "PRIME000.pcx");
  EXPECT_EQ(file, EncodePcxImage(page, kDefaultPalette, 0, 0, 639, 468));
  Raster loaded{};
  EXPECT_EQ(DecodePcx(file, loaded, 0, 0), 469);
  EXPECT_TRUE(std::equal(loaded.begin(), loaded.begin() + 469 * 640, page.begin()));
}

// The page builder makes page zero as the painter paints it, at once or in steps.
TEST(Atlas, FastPageZeroIsThePaintersPage) {
  PageImage built;
  BuildPage(0, built);
  EXPECT_EQ(EncodePageFile(built, 0), testing::PageFile());
  PageImage painted;
  ASSERT_TRUE(DecodePageFile(testing::PageFile(), painted));
  EXPECT_EQ(built.codes, painted.codes);
  PageImage in_steps;
  PageBuilder(0, 0).Next(in_steps, [](int) { return true; });
  EXPECT_EQ(EncodePageFile(in_steps, 0), testing::PageFile());
}

TEST(Painter, KeyDuringRowZeroStopsAfterIt) {
  Rig rig;
  rig.platform.FillRectangle(0, 0, 639, 479, 9);
  rig.backend.Key("x");
  PaintPrimePage(rig.platform, PageTables{});
  EXPECT_EQ(rig.platform.ReadPixel(0, 0), 15);
  EXPECT_EQ(testing::ColoursIn(rig.platform, 0, 1, 639, 479), std::set<int>{9});
  EXPECT_FALSE(rig.platform.IsKeyWaiting());  // the key was consumed
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "PRIME000.pcx"));
}

TEST(Painter, KeyDuringTheLastRowLeavesNoLineAndNoFile) {
  Rig rig;
  Platform& p = rig.platform;
  p.FillRectangle(0, 0, 639, 479, 9);
  bool sent = false;
  rig.backend.OnPoll([&](HeadlessBackend& b, int) {
    if (!sent && testing::ColoursIn(p, 0, 468, 639, 468) != std::set<int>{9}) {
      b.Key("x");
      sent = true;
    }
  });
  PaintPrimePage(p, PageTables{});
  EXPECT_TRUE(sent);
  EXPECT_EQ(p.ReadPixel(477, 468), 1);
  EXPECT_NE(testing::ColoursIn(p, 480, 468, 639, 468), std::set<int>{});  // not blanked
  EXPECT_EQ(testing::ColoursIn(p, 0, 469, 639, 479), std::set<int>{9});
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "PRIME000.pcx"));
}

}  // namespace
}  // namespace zemtar
