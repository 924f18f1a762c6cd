#include "platform/psf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/glyphs.h"

namespace zemtar {
namespace {

// A PSF1 font of 256 glyphs of height 2: glyph g is {g, 255 - g}; the Unicode
// table maps glyph 65 to 'A' and U+00C4, glyph 66 to a sequence only.
std::vector<std::uint8_t> Psf1() {
  std::vector<std::uint8_t> d = {0x36, 0x04, 0x02, 2};
  for (int g = 0; g < 256; ++g) {
    d.push_back(static_cast<std::uint8_t>(g));
    d.push_back(static_cast<std::uint8_t>(255 - g));
  }
  for (int g = 0; g < 256; ++g) {
    auto add = [&](int v) {
      d.push_back(static_cast<std::uint8_t>(v & 0xFF));
      d.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    if (g == 65) {
      add('A');
      add(0xC4);
    }
    if (g == 66) {
      add(0xFFFE);
      add('B');
      add(0x301);
    }
    add(0xFFFF);
  }
  return d;
}

std::vector<std::uint8_t> Psf2() {
  std::vector<std::uint8_t> d = {0x72, 0xB5, 0x4A, 0x86};
  auto le32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  le32(0);   // version
  le32(32);  // header size
  le32(1);   // has a Unicode table
  le32(2);   // glyphs
  le32(3);   // bytes per glyph
  le32(3);   // height
  le32(8);   // width
  d.insert(d.end(), {1, 2, 3, 4, 5, 6});
  d.insert(d.end(), {0xC3, 0x9F, 0xFF});  // glyph 0: U+00DF (UTF-8)
  d.insert(d.end(), {'x', 0xFF});         // glyph 1: 'x'
  return d;
}

TEST(Psf, Version1WithUnicodeTable) {
  std::string error;
  const auto font = ParsePsf(Psf1(), &error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->width, 8);
  EXPECT_EQ(font->height, 2);
  EXPECT_EQ(font->glyphs.size(), 256U);
  ASSERT_NE(font->Find('A'), nullptr);
  EXPECT_EQ(*font->Find(0xC4), (std::vector<std::uint8_t>{65, 190}));
  EXPECT_EQ(font->Find('B'), nullptr);  // only part of a sequence
}

TEST(Psf, Version2WithUtf8Table) {
  std::string error;
  const auto font = ParsePsf(Psf2(), &error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->height, 3);
  EXPECT_EQ(*font->Find(0xDF), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(*font->Find('x'), (std::vector<std::uint8_t>{4, 5, 6}));
}

TEST(Psf, MalformedFontsAreRefused) {
  std::string error;
  EXPECT_FALSE(ParsePsf(std::vector<std::uint8_t>{}, &error));
  EXPECT_FALSE(ParsePsf(std::vector<std::uint8_t>{0x36, 0x04, 0, 16, 1, 2}, &error));  // truncated
  auto bad = Psf2();
  bad[16] = 0xFF;  // absurd glyph count
  bad[17] = 0xFF;
  bad[18] = 0xFF;
  EXPECT_FALSE(ParsePsf(bad, &error));
  EXPECT_FALSE(error.empty());
}

TEST(Psf, EmbeddedGlyphsCoverTheHelpAndReadoutCharacters) {
  // Every character the program draws has a visible glyph in both sizes.
  const std::string drawn = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz=!-.,*^:@\x81\x84\xE1";
  for (const char ch : drawn) {
    const auto b = static_cast<std::uint8_t>(ch);
    int lit16 = 0;
    for (int r = 0; r < 16; ++r) lit16 += kGlyphs8x16[b][r] != 0;
    EXPECT_GT(lit16, 0) << static_cast<int>(b);
    if (b < 128) {
      int lit8 = 0;
      for (int r = 0; r < 8; ++r) lit8 += kGlyphs8x8[b][r] != 0;
      EXPECT_GT(lit8, 0) << static_cast<int>(b);
    }
  }
  for (int r = 0; r < 16; ++r) EXPECT_EQ(kGlyphs8x16[' '][r], 0);
}

}  // namespace
}  // namespace zemtar
